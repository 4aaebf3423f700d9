// A minimal custom-event runtime for windows made from inline HTML, which load no page runtime.
// It is put inside a script element, so it never holds a closing script tag, and it is plain ES5
// so that it runs before and without any build step.
(function () {
  'use strict';
  var w = window;
  if (!w._fenro) w._fenro = {};
  // A full runtime is already loaded: it owns events and the ready report.
  if (w.fenro && w.fenro.Events) return;

  // No prototype, so that names like "constructor" or "__proto__" are plain keys.
  var listeners = Object.create(null);

  if (typeof w._fenro.dispatchFenroEvent !== 'function') {
    w._fenro.dispatchFenroEvent = function (event) {
      var name = event && event.name;
      if (!name) return;
      var list = listeners[name];
      if (!list) return;
      // A copy, so that a listener that removes itself or another does not make one be skipped.
      list = list.slice();
      for (var i = 0; i < list.length; i++) {
        try {
          list[i](event);
        } catch (e) {
          // One failing listener must not keep the event from the others.
        }
      }
    };
  }

  function invoker() {
    var f = w._fenro;
    return f && typeof f.invoke === 'function' ? f : null;
  }

  if (!w.fenro) w.fenro = {};
  w.fenro.Events = {
    On: function (name, callback) {
      var list = listeners[name] || (listeners[name] = []);
      list.push(callback);
      var removed = false;
      // Acts once: a second call must not take away another registration of the same callback.
      return function () {
        if (removed) return;
        removed = true;
        var i = list.indexOf(callback);
        if (i >= 0) list.splice(i, 1);
      };
    },
    Emit: function (nameOrEvent) {
      var name = typeof nameOrEvent === 'string' ? nameOrEvent : nameOrEvent && nameOrEvent.name;
      if (typeof name !== 'string' || !name) return;
      var f = invoker();
      if (f) f.invoke('fenro:event:emit:' + name);
    }
  };

  // The window holds its scripts for the page until it hears that the page can take them.
  function reportReady() {
    var f = invoker();
    if (!f) return false;
    f.invoke('fenro:runtime:ready');
    return true;
  }
  if (!reportReady()) {
    var timer = setInterval(function () {
      if (!invoker()) return;
      // Stopped first, so that a throwing invoke cannot make the report repeat.
      clearInterval(timer);
      reportReady();
    }, 30);
  }
})();

// The stand-in service's application page: once it knows the signed-in user, it keeps the user
// where the service's application keeps it (its store, reached from `#app`) and draws the
// workspace into `#app`; signed out, it offers the sign-in, or goes there at once when the
// service was told to sign pages in by themselves.
(function () {
  "use strict";

  function element(name, attributes, ...children) {
    const made = document.createElement(name);
    for (const [key, value] of Object.entries(attributes)) made.setAttribute(key, value);
    made.append(...children);
    return made;
  }

  async function json(path) {
    const answer = await fetch(path, {credentials: "same-origin", cache: "no-store"});
    if (!answer.ok) throw new Error(path + ": HTTP " + answer.status);
    return answer.json();
  }

  // The page's theme follows the user's preference, also when a script changes it in the store.
  function keepTheme(user) {
    let preference = user.themePreference;
    const apply = () => {
      if (preference === "dark" || preference === "light") {
        document.documentElement.dataset.theme = preference;
      } else {
        delete document.documentElement.dataset.theme;
      }
    };
    Object.defineProperty(user, "themePreference", {
      enumerable: true,
      get: () => preference,
      set: (value) => {
        preference = value;
        apply();
      },
    });
    apply();
  }

  function drawSignedOut(app) {
    if (document.body.dataset.signIn === "auto") {
      location.assign("/login");
      return;
    }
    document.title = "Sign in · Koravel";
    app.append(element("main", {}, element("h1", {}, "Koravel"),
                       element("a", {href: "/login", id: "sign-in"}, "Sign in")));
  }

  function drawWorkspace(app, user, notifications) {
    const company = user.currentCompany;
    const base = "/" + encodeURIComponent(company.slug);
    document.title = company.name + " · Koravel";
    const list = element("ul", {id: "notifications"});
    for (const item of notifications.items) {
      list.append(element("li", {"data-read": String(item.readAt !== null)},
                          element("a", {href: item.linkUrl}, item.title)));
    }
    const signOut = element("button", {id: "sign-out"}, "Sign out");
    signOut.addEventListener("click", async () => {
      await fetch("/api/auth/logout", {method: "POST", credentials: "same-origin"});
      location.reload();
    });
    app.append(
        element("header", {}, element("h1", {}, company.name),
                element("span", {id: "user"}, user.displayName), signOut),
        element("nav", {},
                element("a", {href: base + "/chat", id: "chat-link"}, "Chat"), " ",
                element("a", {href: base + "/tasks", id: "tasks-link"}, "Tasks"), " ",
                element("a", {href: "https://example.org/koravel-help", id: "external-link"},
                        "Help"), " ",
                element("a", {href: "mailto:support@example.org", id: "mail-link"}, "Mail us")),
        element("main", {}, element("h2", {}, "Notifications"), list));
  }

  async function start() {
    const app = document.getElementById("app");
    let user = null;
    const me = await fetch("/api/auth/me", {credentials: "same-origin", cache: "no-store"});
    if (me.ok) user = (await me.json()).user;
    else if (me.status !== 401) throw new Error("/api/auth/me: HTTP " + me.status);
    if (!user) {
      drawSignedOut(app);
      return;
    }
    keepTheme(user);
    app.__vue_app__ = {config: {globalProperties: {$pinia: {state: {value: {auth: {user}}}}}}};
    drawWorkspace(app, user, await json("/api/notifications?limit=20"));
  }

  start().catch((err) => {
    const status = document.getElementById("status");
    if (status) status.textContent = String(err);
  });
})();

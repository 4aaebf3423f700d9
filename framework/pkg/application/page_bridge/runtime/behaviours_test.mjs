// The window behaviours the page runtime installs, in a real browser with real mouse input: the
// messages that start a drag or a resize, the edge cursors, frame regions, file drops, the
// context-menu policy and markup actions.

import assert from 'node:assert/strict';
import {after, afterEach, before, describe, it} from 'node:test';

import {eventually, launchBrowser, openRuntimePage, startAssetHost} from './page_testing.mjs';

let browser;
let host;
let page;

before(async () => {
  browser = await launchBrowser();
  host = await startAssetHost();
});

after(async () => {
  await browser.close();
  await host.close();
});

afterEach(async () => {
  if (page) await page.closeAll();
  page = null;
});

const answer = (response, status, type, text) => {
  response.writeHead(status, {'Content-Type': type});
  response.end(text);
};
const calls = () =>
  host.requests.filter((r) => r.path === '/fenro/runtime').map((r) => ({
    window: r.headers['x-fenro-window-name'],
    ...JSON.parse(r.body),
  }));

async function open(markup, options = {}) {
  host.page = markup;
  host.requests = [];
  host.handler = options.handler || ((request, body, response) => answer(response, 200, 'application/json', '{}'));
  page = await openRuntimePage(browser, host, options);
  await page.evaluate(() => {
    window.posted.length = 0;
    window.clicks = [];
    document.addEventListener('click', (e) => window.clicks.push(e.target.id));
  });
  return page;
}

const posted = () => page.evaluate(() => window.posted);
const cursor = () => page.evaluate(() => document.body.style.cursor);

describe('dragging', () => {
  it('a press and a move on a draggable element start one drag, and its click is stopped', async () => {
    await open(
      '<div id="bar" style="--fenro-draggable: drag; height: 40px">bar</div>' +
        '<div id="plain" style="height: 40px">plain</div>',
    );
    await page.mouse.move(50, 20);
    await page.mouse.down();
    await page.mouse.move(60, 25);
    await page.mouse.move(70, 30);
    await page.mouse.up();
    assert.deepEqual(await posted(), ['fenro:drag']);
    assert.deepEqual(await page.evaluate(() => window.clicks), []);

    // A plain element neither drags nor loses its click.
    await page.mouse.move(50, 60);
    await page.mouse.down();
    await page.mouse.move(60, 65);
    await page.mouse.up();
    assert.deepEqual(await posted(), ['fenro:drag']);
    assert.deepEqual(await page.evaluate(() => window.clicks), ['plain']);
  });

  it('a press on the scrollbar of a draggable element does not drag', async () => {
    await open(
      '<div id="bar" style="--fenro-draggable: drag; height: 60px; width: 200px; overflow-y: scroll">' +
        '<div style="height: 400px">tall</div></div>',
    );
    const box = await page.evaluate(() => {
      const bar = document.getElementById('bar');
      const r = bar.getBoundingClientRect();
      return {right: r.left + bar.clientWidth, top: r.top, scrollbar: 200 - bar.clientWidth};
    });
    assert.ok(box.scrollbar > 0, 'the element has no scrollbar to press');
    await page.mouse.move(box.right + box.scrollbar / 2, box.top + 30);
    await page.mouse.down();
    await page.mouse.move(box.right + box.scrollbar / 2, box.top + 35);
    await page.mouse.up();
    assert.deepEqual(await posted(), []);
  });
});

describe('resizing', () => {
  it('shows the edge cursor near an edge of a resizable window and starts the resize there', async () => {
    await open('<p>content</p>', {viewport: {width: 800, height: 600}});
    await page.evaluate(() => window._fenro.setResizable(true));
    const cases = [
      {at: [797, 597], cursor: 'nwse-resize', edge: 'se-resize'},
      // The corner zone is 15 pixels wide.
      {at: [788, 597], cursor: 'nwse-resize', edge: 'se-resize'},
      {at: [780, 597], cursor: 'ns-resize', edge: 's-resize'},
      {at: [2, 597], cursor: 'nesw-resize', edge: 'sw-resize'},
      {at: [2, 2], cursor: 'nwse-resize', edge: 'nw-resize'},
      {at: [797, 10], cursor: 'nesw-resize', edge: 'ne-resize'},
      {at: [3, 300], cursor: 'ew-resize', edge: 'w-resize'},
      {at: [797, 300], cursor: 'ew-resize', edge: 'e-resize'},
      {at: [400, 2], cursor: 'ns-resize', edge: 'n-resize'},
      {at: [400, 300], cursor: '', edge: null},
    ];
    for (const c of cases) {
      await page.evaluate(() => (window.posted.length = 0));
      await page.mouse.move(400, 300);
      await page.mouse.move(...c.at);
      assert.equal(await cursor(), c.cursor, JSON.stringify(c.at));
      await page.mouse.down();
      await page.mouse.move(c.at[0] + 1, c.at[1]);
      await page.mouse.up();
      const want = c.edge ? ['fenro:resize:' + c.edge] : [];
      assert.deepEqual(await posted(), want, JSON.stringify(c.at));
    }
  });

  it('moves the right edge in by the width of the page scrollbar', async () => {
    await open('<div style="height: 3000px">tall</div>', {viewport: {width: 800, height: 600}});
    await page.evaluate(() => window._fenro.setResizable(true));
    const width = await page.evaluate(() => document.documentElement.clientWidth);
    assert.ok(width < 800, 'the page has no vertical scrollbar');
    await page.mouse.move(width - 2, 300);
    assert.equal(await cursor(), 'ew-resize');
    await page.mouse.move(797, 300);
    assert.equal(await cursor(), '', 'the scrollbar counted as the edge');
  });

  it('shows no edge where the window cannot be resized by the page, and ends a resize when it no longer can', async () => {
    await open('<p>content</p>', {viewport: {width: 800, height: 600}});
    await page.evaluate(() => (document.body.style.cursor = 'help'));
    await page.mouse.move(797, 300);
    assert.equal(await cursor(), 'help', 'the window was never said to be resizable');

    await page.evaluate(() => window._fenro.setResizable(true));
    await page.mouse.move(796, 300);
    assert.equal(await cursor(), 'ew-resize');
    await page.mouse.down();
    await page.mouse.move(795, 300);
    assert.deepEqual(await posted(), ['fenro:resize:e-resize']);
    await page.evaluate(() => window._fenro.setResizable(false));
    assert.equal(await cursor(), 'help');
    await page.mouse.up();
    await page.mouse.move(797, 300);
    assert.equal(await cursor(), 'help');

    const linux = await openRuntimePage(browser, host, {
      environment: {OS: 'linux', Arch: 'amd64', Debug: false},
    });
    await linux.evaluate(() => window._fenro.setResizable(true));
    await linux.mouse.move(797, 300);
    assert.equal(await linux.evaluate(() => document.body.style.cursor), '');
    await linux.closeAll();
  });
});

describe('frame regions', () => {
  it('reports the outermost element of each kind, shown and not empty, once per change', async () => {
    await open(
      '<style>body{margin:0}</style>' +
        '<div id="caption" style="--fenro-non-client-region: caption; height: 30.5px">' +
        '<span style="--fenro-non-client-region: caption">title</span>' +
        '<button id="close" style="--fenro-non-client-region: Close; position: absolute; ' +
        'left: 700px; top: 0; width: 40px; height: 30px">x</button></div>' +
        '<div style="--fenro-non-client-region: minimize; display: none">hidden</div>' +
        '<div style="--fenro-non-client-region: maximize; visibility: hidden; height: 5px">unseen</div>' +
        '<div style="--fenro-non-client-region: maximize; height: 0">empty</div>',
      {flags: {nonClientRegionTracking: true}},
    );
    const regions = () =>
      page.evaluate(() =>
        window.posted
          .filter((m) => m.startsWith('fenro:non-client-region:'))
          .map((m) => JSON.parse(m.slice('fenro:non-client-region:'.length))),
      );
    await page.evaluate(() => (window.posted.length = 0));
    // The first report may have been made before the test cleared the list: change the layout.
    await page.evaluate(() => (document.getElementById('caption').style.height = '31.5px'));
    await eventually(async () => (await regions()).length === 1, 'a region report');
    assert.deepEqual((await regions())[0], {
      version: 1,
      regions: [
        {kind: 'caption', left: 0, top: 0, right: 800, bottom: 32},
        {kind: 'close', left: 700, top: 0, right: 740, bottom: 30},
      ],
    });
    // Changes that leave the regions as they were report nothing.
    await page.evaluate(() => document.body.setAttribute('data-touched', '1'));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal((await regions()).length, 1);
    await page.evaluate(() => (document.getElementById('close').style.display = 'none'));
    await eventually(async () => (await regions()).length === 2, 'the report after the change');
    assert.deepEqual((await regions())[1].regions, [
      {kind: 'caption', left: 0, top: 0, right: 800, bottom: 32},
    ]);
  });

  it('reports nothing unless the flag asks for it', async () => {
    await open('<div style="--fenro-non-client-region: caption; height: 30px">t</div>');
    await page.evaluate(() => (document.body.style.height = '100px'));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.deepEqual(await posted(), []);
  });
});

// A drag of one file over the page, as the browser delivers it to the page's elements.
function dragFile(type, x, y) {
  return page.evaluate(
    ([eventType, px, py]) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(['x'], 'notes.txt'));
      const target = document.elementFromPoint(px, py) || document.documentElement;
      // A transfer made by a page keeps no effect of its own: the one the handlers set is kept here.
      let effect = 'none';
      Object.defineProperty(transfer, 'dropEffect', {get: () => effect, set: (v) => (effect = v)});
      const event = new DragEvent(eventType, {
        bubbles: true,
        cancelable: true,
        clientX: px,
        clientY: py,
        dataTransfer: transfer,
      });
      target.dispatchEvent(event);
      return {
        prevented: event.defaultPrevented,
        effect,
        active: Array.from(document.querySelectorAll('.file-drop-target-active'), (e) => e.id),
      };
    },
    [type, x, y],
  );
}

const dropPage =
  '<style>body{margin:0}</style><div id="zone" data-file-drop-target class="pad" ' +
  'data-kind="files" style="height: 100px">drop here</div><div id="outside" style="height: 100px">no</div>';

describe('file drops', () => {
  it('highlight the target under the drag and post the drop with its files', async () => {
    await open(dropPage);
    assert.deepEqual(await dragFile('dragenter', 50, 50), {prevented: true, effect: 'copy', active: ['zone']});
    assert.deepEqual(await dragFile('dragover', 50, 150), {prevented: true, effect: 'none', active: []});
    assert.deepEqual(await dragFile('dragover', 60, 40), {prevented: true, effect: 'copy', active: ['zone']});
    assert.deepEqual(await dragFile('drop', 60, 40), {prevented: true, effect: 'none', active: []});
    assert.deepEqual(await posted(), [{message: 'file:drop:60:40', objects: ['notes.txt']}]);
  });

  it('show no drop effect and send nothing while drops are switched off', async () => {
    await open(dropPage, {flags: {enableFileDrop: false}});
    assert.deepEqual(await dragFile('dragenter', 50, 50), {prevented: true, effect: 'none', active: []});
    assert.deepEqual(await dragFile('drop', 50, 50), {prevented: true, effect: 'none', active: []});
    await page.evaluate(() => window._fenro.handlePlatformFileDrop(['C:\\\\notes.txt'], 50, 50));
    assert.deepEqual(await posted(), []);
    assert.deepEqual(calls(), []);
  });

  it('hand a platform drop on a target to the window with the target, and ignore one beside every target', async () => {
    await open(dropPage);
    await page.evaluate(() => {
      window._fenro.handleDragEnter();
      window._fenro.handleDragOver(20, 20);
    });
    assert.deepEqual(await page.evaluate(() => document.getElementById('zone').className), 'pad file-drop-target-active');
    await page.evaluate(() => window._fenro.handlePlatformFileDrop(['C:\\notes.txt'], 20, 20));
    await page.evaluate(() => window._fenro.handlePlatformFileDrop(['C:\\other.txt'], 20, 150));
    await eventually(() => calls().length >= 1, 'the FilesDropped call');
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.deepEqual(calls(), [
      {
        window: undefined,
        object: 6,
        method: 50,
        args: {
          filenames: ['C:\\notes.txt'],
          x: 20,
          y: 20,
          elementDetails: {
            id: 'zone',
            classList: ['pad', 'file-drop-target-active'],
            attributes: {
              id: 'zone',
              'data-file-drop-target': '',
              class: 'pad file-drop-target-active',
              'data-kind': 'files',
              style: 'height: 100px',
            },
          },
        },
      },
    ]);
    assert.equal(await page.evaluate(() => document.getElementById('zone').className), 'pad');
  });
});

describe('the context-menu policy', () => {
  const menuPage =
    '<style>body{margin:0} p, input, div {height: 40px; margin: 0}</style>' +
    '<p id="plain">plain text</p><input id="field" value="edit me">' +
    '<input id="locked" readonly value="locked">' +
    '<div id="menu" style="--custom-contextmenu: files; --custom-contextmenu-data: row-7">menu</div>' +
    '<div id="shown" style="--default-contextmenu: show">shown</div>' +
    '<div id="editable" contenteditable>editable</div>';

  async function rightClick(id) {
    await page.evaluate(() => {
      window.menus = [];
      window.addEventListener('contextmenu', (e) => window.menus.push(e.defaultPrevented), {once: true});
    });
    const box = await page.evaluate((elementId) => {
      const r = document.getElementById(elementId).getBoundingClientRect();
      return {x: Math.round(r.left + 5), y: Math.round(r.top + 5)};
    }, id);
    await page.mouse.click(box.x, box.y, {button: 'right'});
    page.lastClick = box;
    await eventually(() => page.evaluate(() => window.menus.length === 1), 'the context-menu event');
    return page.evaluate(() => window.menus[0]);
  }

  it('keeps the browser menu only where the page asks for it or text can be edited', async () => {
    await open(menuPage);
    const cases = {plain: true, field: false, locked: true, menu: true, shown: false, editable: false};
    let menuPoint;
    for (const [id, suppressed] of Object.entries(cases)) {
      assert.equal(await rightClick(id), suppressed, id);
      if (id === 'menu') menuPoint = page.lastClick;
    }
    await eventually(() => calls().length === 1, 'the context menu call');
    assert.deepEqual(calls(), [
      {window: undefined, object: 4, method: 0, args: {id: 'files', ...menuPoint, data: 'row-7'}},
    ]);
  });

  it('leaves the browser menu alone in debug mode', async () => {
    await open(menuPage, {environment: {OS: 'windows', Arch: 'amd64', Debug: true}});
    assert.equal(await rightClick('plain'), false);
  });
});

describe('markup actions', () => {
  it('emit, call window methods and open addresses on their triggers, after a confirmation when asked', async () => {
    let question = 'No';
    await open(
      '<button id="save" fnm-event="saved" fnm-confirm="Save now?">save</button>' +
        '<button id="max" data-fnm-window="Maximise" fnm-target-window="other">max</button>' +
        '<a id="site" fnm-openurl="https://example.test/" fnm-trigger="mouseenter dblclick">site</a>',
      {
        handler: (request, body, response) => {
          const call = JSON.parse(body);
          if (call.object === 5) answer(response, 200, 'text/plain', question);
          else answer(response, 200, 'application/json', 'false');
        },
      },
    );
    await page.click('#save');
    await eventually(() => calls().length === 1, 'the question');
    await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    assert.equal(calls().length, 1, 'acted after No');
    question = 'Yes';
    await page.click('#save');
    await eventually(() => calls().length === 3, 'the event after Yes');
    await page.click('#max');
    await page.hover('#site');
    await page.dblclick('#site');
    await eventually(() => calls().length === 6, 'the window call and two openings');
    assert.deepEqual(calls(), [
      {
        window: undefined,
        object: 5,
        method: 3,
        args: {
          Title: 'Confirm',
          Message: 'Save now?',
          Detached: false,
          Buttons: [{Label: 'Yes'}, {Label: 'No', IsDefault: true}],
        },
      },
      calls()[0],
      {window: undefined, object: 3, method: 0, args: {name: 'saved', data: null}},
      {window: 'other', object: 6, method: 16},
      {window: undefined, object: 9, method: 0, args: {url: 'https://example.test/'}},
      {window: undefined, object: 9, method: 0, args: {url: 'https://example.test/'}},
    ]);

    // A reload finds the page's new elements and drops the listeners of the old pass.
    await page.evaluate(() => {
      document.body.insertAdjacentHTML('beforeend', '<button id="late" fnm-event="late">late</button>');
      fenro.FNM.Reload();
    });
    await page.click('#late');
    await page.click('#max');
    await eventually(() => calls().length === 8, 'one call for each click');
    assert.deepEqual(calls().slice(6), [
      {window: undefined, object: 3, method: 0, args: {name: 'late', data: null}},
      {window: 'other', object: 6, method: 16},
    ]);
  });
});

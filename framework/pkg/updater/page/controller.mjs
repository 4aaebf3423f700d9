// The built-in updater page's controller: it shows the state the updater's events announce, never
// moving back when they arrive out of order, and sends the user's choices as bare page events.

import { describeProgress, formatBytes } from './format.mjs';
import { escapeHtml, renderMarkdown } from './markdown.mjs';

const views = {
  checking: { icon: '↻', title: 'Checking for Updates…', spinner: 'Contacting update server…' },
  available: { icon: '↓', title: 'Update Available' },
  downloading: { icon: '↓', title: 'Downloading Update' },
  verifying: { icon: '✓', title: 'Verifying Update', spinner: 'Checking signature…' },
  installing: { icon: '↓', title: 'Installing Update', spinner: 'Unpacking and staging…' },
  ready: { icon: '✓', tone: 'success', title: 'Update Ready' },
  'up-to-date': { icon: '✓', tone: 'success', title: "You're Up to Date" },
  error: { icon: '!', tone: 'error', title: 'Update Failed' },
};

// Events may arrive out of order; a state ranked below the shown one is ignored.
const rank = {
  checking: 1,
  available: 2,
  downloading: 3,
  verifying: 4,
  installing: 5,
  ready: 6,
  'up-to-date': 6,
};

const stateOfEvent = {
  'fenro:updater:check-started': 'checking',
  'fenro:updater:update-available': 'available',
  'fenro:updater:no-update': 'up-to-date',
  'fenro:updater:download-started': 'downloading',
  'fenro:updater:verifying': 'verifying',
  'fenro:updater:installing': 'installing',
  'fenro:updater:update-ready': 'ready',
  'fenro:updater:error': 'error',
};

function dataOf(event) {
  return event && typeof event === 'object' && event.data !== undefined ? event.data : event;
}

export function startUpdaterPage(w) {
  const doc = w.document;
  const root = doc.documentElement;
  const byId = (id) => doc.getElementById(id);
  const page = {
    state: 'checking',
    shownRank: 0,
    failed: false,
    currentVersion: '',
    skippedVersion: '',
    release: null,
    error: null,
  };

  function emit(name) {
    const events = w.fenro && w.fenro.Events;
    if (events) events.Emit(name);
  }

  function subtitle(state) {
    if (state === 'up-to-date') return page.currentVersion ? `v${escapeHtml(page.currentVersion)}` : '';
    if ((state !== 'available' && state !== 'ready') || !page.release) return '';
    const parts = [];
    if (page.currentVersion) parts.push(`<s>${escapeHtml(page.currentVersion)}</s> → `);
    parts.push(`v${escapeHtml(page.release.version || '')}`);
    const size = page.release.artifact && Number(page.release.artifact.size);
    if (size > 0) parts.push(` · ${formatBytes(size)}`);
    return parts.join('');
  }

  function render() {
    const state = page.state;
    const view = views[state];
    root.dataset.state = state;
    for (const part of doc.querySelectorAll('[data-show]')) {
      part.hidden = !part.dataset.show.split(' ').includes(state);
    }
    const icon = byId('icon');
    icon.textContent = view.icon;
    icon.dataset.tone = view.tone || '';
    byId('title').textContent = view.title;
    byId('subtitle').innerHTML = subtitle(state);
    if (view.spinner) byId('spinner-text').textContent = view.spinner;
    if (state === 'available' || state === 'ready') {
      const notes = page.release && page.release.notes;
      byId('notes').innerHTML = notes
        ? renderMarkdown(notes)
        : '<p class="empty"><em>No release notes provided.</em></p>';
    }
    if (state === 'error') {
      const info = page.error || {};
      const message = info.message || 'An unexpected error occurred.';
      byId('error').textContent = info.stage ? `During ${info.stage}: ${message}` : message;
    }
  }

  function showProgress(progress) {
    const shown = describeProgress(progress);
    byId('progress-text').textContent = shown.text;
    byId('progress-rate').textContent = shown.rate;
    const bar = byId('progress-bar');
    bar.classList.toggle('pulsing', shown.fill === null);
    byId('progress-fill').style.width = shown.fill === null ? '' : `${shown.fill * 100}%`;
  }

  function show(state, data) {
    if (page.failed && state !== 'error') return;
    if (state !== 'error' && rank[state] < page.shownRank) return;
    if (state === 'error') {
      page.failed = true;
      page.error = data && typeof data === 'object' ? data : null;
    } else {
      page.shownRank = rank[state];
    }
    if (state === 'available' && data && typeof data === 'object') page.release = data;
    if (state === 'downloading') {
      byId('progress-text').textContent = 'Starting download…';
      byId('progress-rate').textContent = '';
      byId('progress-bar').classList.add('pulsing');
      byId('progress-fill').style.width = '';
    }
    page.state = state;
    render();
  }

  function subscribe(events) {
    for (const [name, state] of Object.entries(stateOfEvent)) {
      events.On(name, (event) => show(state, dataOf(event)));
    }
    events.On('fenro:updater:meta', (event) => {
      const meta = dataOf(event) || {};
      if (typeof meta.currentVersion === 'string') page.currentVersion = meta.currentVersion;
      if (typeof meta.skippedVersion === 'string') page.skippedVersion = meta.skippedVersion;
      render();
    });
    events.On('fenro:updater:download-progress', (event) => {
      if (page.state === 'downloading') showProgress(dataOf(event));
    });
  }

  for (const button of doc.querySelectorAll('[data-emit]')) {
    button.addEventListener('click', () => emit(button.dataset.emit));
  }
  byId('retry').addEventListener('click', () => {
    // The retried download's states have to show again.
    page.failed = false;
    page.error = null;
    page.shownRank = 0;
    emit('fenro:updater:user:install');
  });

  render();

  // The window holds its scripts for the page until the page reports ready, so the listeners are
  // in place before that report and before the updater is asked to replay its state.
  const canStart = () =>
    Boolean(w.fenro && w.fenro.Events && w._fenro && typeof w._fenro.invoke === 'function');
  const begin = () => {
    subscribe(w.fenro.Events);
    w._fenro.invoke('fenro:runtime:ready');
    emit('fenro:updater:window:ready');
  };
  if (canStart()) {
    begin();
  } else {
    const timer = w.setInterval(() => {
      if (!canStart()) return;
      // Stopped first, so that a throwing invoke cannot make the report repeat.
      w.clearInterval(timer);
      begin();
    }, 30);
  }
}

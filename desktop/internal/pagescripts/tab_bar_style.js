// The tab bar's looks: the style inside its shadow root, and the page style that moves the
// service's application below the bar and hides it while another tab is shown.

const colour = (name, fallback) => `var(${name},${fallback})`;

export const kBarCSS =
    ':host{all:initial}' +
    `.bar{position:fixed;top:0;left:0;right:0;height:36px;box-sizing:border-box;z-index:2147483000;` +
    `display:flex;align-items:flex-end;gap:2px;padding:3px 6px 0;` +
    `background:${colour('--surface-muted', '#f7f8fa')};color:${colour('--text', '#172b4d')};` +
    `border-bottom:1px solid ${colour('--border', '#dfe1e6')};font:13px system-ui,"Segoe UI",sans-serif}` +
    '.tabs{display:flex;flex:1;min-width:0;gap:2px;overflow-x:auto;list-style:none;margin:0;padding:0}' +
    '.tab{display:flex;align-items:center;min-width:100px;max-width:240px;height:32px;box-sizing:border-box;' +
    'border-radius:8px 8px 0 0;border:1px solid transparent;border-bottom:none;padding:0 4px 0 10px}' +
    `.tab:hover{background:${colour('--hover', '#e9eef6')}}` +
    `.tab[aria-selected="true"]{background:${colour('--surface', '#fff')};` +
    `border-color:${colour('--border', '#dfe1e6')}}` +
    `.tab.attention{background:${colour('--accent-soft', '#deebff')}}` +
    '.label{flex:1;min-width:0;overflow:hidden;text-overflow:ellipsis;white-space:nowrap;text-align:left;' +
    'background:none;border:none;color:inherit;font:inherit;cursor:pointer;padding:0}' +
    `.badge{margin-left:6px;min-width:16px;padding:0 5px;border-radius:8px;font-size:11px;line-height:16px;` +
    `text-align:center;color:#fff;background:${colour('--accent', '#0052cc')}}` +
    `.dot{margin-left:6px;width:8px;height:8px;border-radius:50%;background:${colour('--accent', '#0052cc')}}` +
    `.close{margin-left:4px;border:none;background:none;color:${colour('--text-muted', '#5e6c84')};` +
    'font:inherit;font-size:15px;line-height:1;cursor:pointer;border-radius:4px;padding:2px 5px}' +
    `.close:hover{background:${colour('--hover', '#e9eef6')}}` +
    `.settings{align-self:center;margin-left:4px;border:none;background:none;cursor:pointer;` +
    `color:${colour('--text-muted', '#5e6c84')};border-radius:6px;padding:4px;display:flex}` +
    `.settings:hover{background:${colour('--hover', '#e9eef6')}}` +
    '.pages{position:fixed;top:36px;left:0;right:0;bottom:0;z-index:2147482900;' +
    `background:${colour('--surface', '#fff')}}` +
    '.pages[hidden],.page[hidden]{display:none}' +
    '.page{position:absolute;inset:0;width:100%;height:100%;border:none}' +
    '.failed{position:absolute;inset:0;display:flex;flex-direction:column;align-items:center;' +
    `justify-content:center;gap:12px;color:${colour('--text', '#172b4d')}}` +
    `.failed button{font:inherit;padding:6px 12px;border-radius:5px;border:1px solid ${colour('--border', '#dfe1e6')};` +
    `background:${colour('--surface-muted', '#f7f8fa')};color:inherit;cursor:pointer}`;

export const kPageCSS =
    'html[data-koravel-tabs] #app{margin-top:36px!important;height:calc(100% - 36px)!important}' +
    'html[data-koravel-tab-active] body{overflow:hidden!important}' +
    'html[data-koravel-tab-active] body>:not(#koravel-desktop-chrome):not(script):not(style)' +
    '{display:none!important}';

export const kGearIcon =
    '<svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" ' +
    'stroke-width="2" aria-hidden="true"><circle cx="12" cy="12" r="3"/><path d="M19.4 15a1.7 1.7 0 0 0 ' +
    '.3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 0 1-4 0v-.1' +
    'a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 ' +
    '1.7 0 0 0-1.5-1H3a2 2 0 0 1 0-4h.1A1.7 1.7 0 0 0 4.6 9a1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8' +
    'l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 0 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 ' +
    '1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 0 1 0 4h-.1' +
    'a1.7 1.7 0 0 0-1.5 1z"/></svg>';

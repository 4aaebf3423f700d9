// What every document of the service gets before its own scripts run; the bridge applies the same
// to its tab frames. Documents on another origin (the loading page, foreign frames) are left alone.
import {originOf} from './addresses.js';
import {appearanceSync} from './appearance_sync.js';
import {addEarlyStyle} from './early_style.js';
import {showLoadingOverlay} from './loading_overlay.js';
import {guardMarkerWrites} from './marker_guard.js';
import {holdMarkRead} from './mark_read_hold.js';
import {installResponseHooks} from './response_hooks.js';
import {guardRingtone} from './ringtone_guard.js';
import {scrollbarStyling} from './scrollbars.js';

export function setUpDocument(win, origin, nonce) {
  if (originOf(win) !== origin) return;
  const runNonce = nonce ?? (typeof __KORAVEL_NONCE__ !== 'undefined' ? __KORAVEL_NONCE__ : '');
  if (runNonce) installResponseHooks(win, origin, runNonce);
  if (win.__koravelEarly) return;
  win.__koravelEarly = true;
  holdMarkRead(win, origin);
  scrollbarStyling(win, typeof __KORAVEL_SCROLLBARS_ALWAYS__ !== 'undefined' &&
                            __KORAVEL_SCROLLBARS_ALWAYS__ === true);
  if (win === win.top) showLoadingOverlay(win);
  addEarlyStyle(win);
  guardMarkerWrites(win);
  guardRingtone(win);
  appearanceSync(win, origin);
}

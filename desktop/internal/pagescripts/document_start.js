// The document-start bundle: the client wraps it with the server origin, the run's nonce and the
// scrollbar setting in scope (`__KORAVEL_ORIGIN__` and the others), and runs it in every document.
import {setUpDocument} from './early_setup.js';

if (typeof __KORAVEL_ORIGIN__ !== 'undefined') setUpDocument(window, __KORAVEL_ORIGIN__);

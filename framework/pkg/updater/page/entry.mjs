import { startUpdaterPage } from './controller.mjs';

startUpdaterPage(window);

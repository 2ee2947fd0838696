// A page's top level for the bridge test: it listens as the page's own
// modules do, in the same run as the bridge's script.
import { listen } from './index';

export const heard: [string, unknown][] = [];
listen('overlay://fill', (p) => heard.push(['overlay://fill', p]));
listen('job://progress', (p) => heard.push(['job://progress', p]));

import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// waitFor and findBy* wait for what they look for; their limit only ends a
// hang, so a busy machine makes a test slower, never red.
configure({ asyncUtilTimeout: 120_000 });

// jsdom lays nothing out and has no scrolling; tests that care spy on this.
Element.prototype.scrollIntoView = function scrollIntoView() {};

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.__VELK__;
});

import { afterEach } from 'vitest';

// jsdom lays nothing out and has no scrolling; tests that care spy on this.
Element.prototype.scrollIntoView = function scrollIntoView() {};
import { cleanup } from '@testing-library/react';

afterEach(() => {
  cleanup();
  localStorage.clear();
  delete window.__VELK__;
});

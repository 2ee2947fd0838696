// Shapes the program's option types (generated from its tables into
// src/generated/) into the ones the page edits. Every key named here must be
// one of the program's, so a key renamed there fails the page's type check.

/** Keys `K` always given by the page: never left out, never null. */
export type Given<T, K extends keyof T> = Omit<T, K> & { [P in K]-?: NonNullable<T[P]> };

/** Keys `K` left out rather than sent as null. */
export type NoNull<T, K extends keyof T> = Omit<T, K> & { [P in K]?: NonNullable<T[P]> };

/**
 * Holds when every key of the page's own options type is a key of the
 * program's and the page's values fit the program's types.
 */
export type Sends<Page, Program> = [Exclude<keyof Page, keyof Program>] extends [never]
  ? Page extends Program
    ? true
    : false
  : false;
export type Holds<T extends true> = T;

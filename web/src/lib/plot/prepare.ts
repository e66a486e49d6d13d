// Work done ahead of a user's first action, in an idle moment of the page.

export type Idle = (work: () => void) => void;

export const onIdle: Idle = (work) => {
  const idle = (
    globalThis as { requestIdleCallback?: (cb: () => void, options?: { timeout: number }) => number }
  ).requestIdleCallback;
  if (idle) idle(work, { timeout: 500 });
  else setTimeout(work, 0);
};

import { describe, expect, it } from 'vitest';
import { menusAfterClick } from './menus';
import { taskbarProgress, titleCentre, type RunnerState } from './progress';

const idle: RunnerState = { status: 'Idle', progress: 0 };
const running = (progress: number): RunnerState => ({ status: 'Running', progress });

describe('title bar centre', () => {
  it.each([
    ['single run in single mode', false, idle, running(0.456), { kind: 'progress', value: 0.456 }],
    ['batch in parametric mode', true, running(0.25), running(0.9), { kind: 'progress', value: 0.25 }],
    ['batch ignored in single mode', false, running(0.25), idle, { kind: 'name', name: 'Demo' }],
    ['single run still going in parametric mode', true, idle, running(0.5), { kind: 'progress', value: 0.5 }],
    ['a stopped run', false, idle, { status: 'Stopped', progress: 1 }, { kind: 'name', name: 'Demo' }],
    ['nothing running', true, { status: 'Stopped', progress: 1 }, idle, { kind: 'name', name: 'Demo' }]
  ])('%s', (_, parametric, batch, single, expected) => {
    expect(titleCentre(parametric, batch, single, 'Demo')).toEqual(expected);
  });
});

describe('task-bar progress', () => {
  it.each([
    ['single run at 0.456 shows 45', false, idle, running(0.456), { status: 'normal', progress: 45 }],
    ['just below one whole per cent', false, idle, running(0.0099), { status: 'normal', progress: 0 }],
    [
      'ended run removes the indicator',
      false,
      idle,
      { status: 'Idle', progress: 1 },
      { status: 'none', progress: 100 }
    ],
    ['parametric mode follows only the batch', true, idle, running(0.7), { status: 'none', progress: 0 }],
    ['batch in parametric mode', true, running(0.375), idle, { status: 'normal', progress: 37 }],
    [
      'an unreadable progress counts as none',
      false,
      idle,
      running(Number.NaN),
      { status: 'normal', progress: 0 }
    ]
  ])('%s', (_, parametric, batch, single, expected) => {
    expect(taskbarProgress(parametric, batch, single)).toEqual(expected);
  });
});

describe('closing the menus after a click', () => {
  it.each([
    [
      'File button opened File while Help was open',
      { file: true, help: true },
      true,
      false,
      { file: true, help: false }
    ],
    ['click outside both', { file: true, help: true }, false, false, { file: false, help: false }],
    [
      'click inside the open Help menu',
      { file: false, help: true },
      false,
      true,
      { file: false, help: true }
    ],
    ['a closed menu stays closed', { file: false, help: false }, true, true, { file: false, help: false }]
  ])('%s', (_, open, inFile, inHelp, expected) => {
    expect(menusAfterClick(open, inFile, inHelp)).toEqual(expected);
  });
});

import { describe, expect, it } from 'vitest';
import { levelStyle, localTime, parseLogPayload } from './log';

describe('parseLogPayload', () => {
  it('reads every entry in payload order, keeping markup and escapes literally', () => {
    const payload = [
      JSON.stringify({
        level: 'info',
        message: 'Simulation a ended successfully',
        timestamp: '2025-11-24T09:05:07+00:00'
      }),
      '{"level":"debug","message":"<b>&amp; \\"q\\" \\\\ \\n","timestamp":"2025-11-24T09:05:07.250+00:00"}'
    ];
    expect(parseLogPayload(payload)).toEqual([
      { level: 'info', message: 'Simulation a ended successfully', timestamp: '2025-11-24T09:05:07+00:00' },
      { level: 'debug', message: '<b>&amp; "q" \\ \n', timestamp: '2025-11-24T09:05:07.250+00:00' }
    ]);
  });

  it('gives an empty list for an empty log', () => {
    expect(parseLogPayload([])).toEqual([]);
  });
});

describe('levelStyle', () => {
  it.each([
    ['info', 'info', 'text-blue-500'],
    ['warning', 'warning', 'text-yellow-500'],
    ['error', 'error', 'text-red-500'],
    ['debug', null, 'text-red-500'],
    ['', null, 'text-red-500'],
    ['Info', null, 'text-red-500']
  ])('level %j shows icon %j in %s', (level, icon, colour) => {
    expect(levelStyle(level)).toEqual({ icon, colour });
  });
});

describe('localTime', () => {
  it('shows the instant in the given zone, not at UTC', () => {
    // UTC+1 in November: 09:05:07 UTC is 10:05:07 local.
    expect(localTime('2025-11-24T09:05:07.250+00:00', 'en-GB', 'Europe/Paris')).toBe('24/11/2025, 10:05:07');
    expect(localTime('2025-11-24T09:05:07.123400+00:00', 'en-GB', 'UTC')).toBe('24/11/2025, 09:05:07');
  });

  it('keeps a text that is no time as it is', () => {
    expect(localTime('not a time')).toBe('not a time');
  });
});

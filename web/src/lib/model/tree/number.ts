/**
 * The number text of the pages: the shortest decimal digits that read back as the same
 * 64-bit number, whole numbers without a fraction, exponent form below 1e-6 and from 1e21
 * (1e-7, 1e+21); zero of either sign is "0". This is exactly ECMAScript's own conversion of a
 * number to a string, which is why it is used as it is. Only finite numbers have a text.
 */
export function numberText(x: number): string {
  if (!Number.isFinite(x)) {
    throw new RangeError(`Not a finite number: ${x}`);
  }
  return String(x);
}

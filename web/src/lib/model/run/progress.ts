/**
 * Reads the engine's progress file: the last complete CR LF line (the line before the
 * unfinished last one when the text does not end with CR LF), split at runs of white space;
 * the progress is the number leading field 1 divided by the number leading field 2. A missing
 * field or one without a leading number reads as NaN, so the quotient may be NaN, infinite or
 * above 1. Gives null when the text holds no CR LF at all.
 */
export function readProgress(text: string): number | null {
  const pieces = text.split('\r\n');
  if (pieces.length < 2) {
    return null;
  }
  const fields = pieces[pieces.length - 2].split(/\s+/);
  return leadingNumber(fields[1]) / leadingNumber(fields[2]);
}

const LEADING_NUMBER = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?/;

function leadingNumber(field: string | undefined): number {
  const match = field === undefined ? null : LEADING_NUMBER.exec(field);
  return match ? Number(match[0]) : NaN;
}

/**
 * The engine input file `quordat`.
 *
 * Format, as the engine reads it:
 * - ASCII text; every line, the last one included, ends with one line feed (0x0A); no carriage
 *   returns and no empty lines.
 * - The first line is "Pelmin" alone. Every other line begins with exactly one blank.
 * - A line of values is one blank and the values joined by " , ". Where a line carries a
 *   comment, three blanks and the comment follow its last value. The receiver's lines, the weld
 *   lines, the `DBF` line and the weld name line carry none.
 * - Every number is the pages' number text (`numberText`): the shortest decimal text that reads
 *   back as the same double; whole numbers without a point, exponent form only below 1e-6 and
 *   from 1e21 (1e-7, 1e+21). Only finite numbers are written: anything else refuses the write.
 * - Which lines follow depends on values written before them, so a reader goes line by line:
 *   "Mode" (the constant 1); LSTY = 10·LS + LP; XS,XE,XI; YS,YE,YI; CP,CS; DBA when CP < 0;
 *   NFR; FREQ,BANDW when NFR < 0 or NFR = 1, else F1,F2,F3,F4 and AF,BF; when NFR ≠ 1 and
 *   LS ≠ 0 the time-window type LTTY, followed by TS,TE,TI for 2 or by XD,YD,ZD and TS,TI for 3;
 *   the transmitter's mode line, IMODE,ISHA,COUP when IMODE[0] is 4 or 24, else
 *   IMODE,INSTY,COUP, and its block; for LS ≥ 2 the receiver's block, ending with XSEP,YSEP;
 *   LDTY,DZ and the defect lines of that type; BZ when LDTY is 11 to 17 or 37; EPSI,LZ when
 *   LDTY ≥ 27; LCTY, then CA,CZ for 1 or 2 or CZ for 3; IA; XDEF,YDEF; the weld name, then the
 *   six regular-weld lines or the four control-volume lines.
 * - A probe's IMODE is written with its sign; a negative one marks a phased array, and its
 *   magnitude decides the rest. Transmitter: magnitude 4 or 24 is the immersion form
 *   ([NAWX,NAWY when ISHA < 0]; PD,PA,PB; RF,CF; FPHI,FTHE,FPSI; [DBF when CF < 0]), any other the
 *   contact form (PGA,PSI; ISHA,PA,PB; [NAWX,NAWY when ISHA < 0, then for a phased array
 *   GAPX,GAPY,RHOW, then when RHOW > 0 CPW,CSW and PCW,GW]); either ends with FOC when the
 *   magnitude is above 10. Receiver: after IMODE,INSTY,COUP, a ones digit 4 of the magnitude is
 *   the immersion form (PD,PA,PB; FPHI,FTHE,FPSI; FOC when exactly 24), any other the contact
 *   form, laid out as the transmitter's but without comments, with FOC above 10.
 * - The receiver's angle line ends with " , " after PSI, and its shape line has an empty field
 *   between PA and PB (" -1 , 9.5 ,  , 9.5").
 * - A contact-form phased-array transmitter (negative IMODE[0]) with LP 1 hands the receiver
 *   block its NAWX, NAWY, GAPX, GAPY and RHOW (with a positive RHOW also CPW, CSW, PCW, GW; when
 *   focused, magnitude above 10, also FOC), and the XSEP, YSEP line then reads 0 , 0.
 * - A negative DA adds no line: the record holds no value for one.
 * - The record's dead-element fields (DET, DER, NDE, DEIXYT, DEIXYR) are not written.
 */
import { numberText } from '$lib/model/tree/number';
import type { EngineVariables, Pair } from './variables';
import { NUMBER_FIELDS, PAIR_FIELDS, WELD_CONTROL_VOLUME, WELD_REGULAR } from './variables';

/**
 * Refuses a record whose number and pair fields hold anything but finite numbers, or whose weld
 * name is not one line of printable ASCII, before a single line is formed. Every field is checked,
 * not only those this record's lines use; the dead-element fields are never written and not checked.
 */
function checkWritable(v: EngineVariables): void {
  const bad = (name: string, value: unknown) =>
    new Error(
      `Engine variable ${name} is not a finite number: ${typeof value === 'number' ? value : (JSON.stringify(value) ?? String(value))}`
    );
  for (const name of NUMBER_FIELDS) {
    const value: unknown = v[name];
    if (typeof value !== 'number' || !Number.isFinite(value)) throw bad(name, value);
  }
  for (const name of PAIR_FIELDS) {
    if (name === 'NDE') continue;
    const pair: unknown = v[name];
    if (!Array.isArray(pair) || pair.length !== 2) {
      throw new Error(`Engine variable ${name} is not a pair of numbers`);
    }
    pair.forEach((value: unknown, probe) => {
      if (typeof value !== 'number' || !Number.isFinite(value)) throw bad(`${name}[${probe}]`, value);
    });
  }
  if (typeof v.WELD !== 'string' || !/^[\x20-\x7e]*$/.test(v.WELD)) {
    throw new Error(`Engine variable WELD is not one line of printable ASCII: ${JSON.stringify(v.WELD)}`);
  }
}

/** Collects the file's lines. */
class Lines {
  private readonly out: string[] = [];

  raw(text: string): void {
    this.out.push(text + '\n');
  }

  /** One blank, the values joined by " , ", and three blanks and the comment when there is one. */
  values(values: readonly number[], comment?: string): void {
    const text = ' ' + values.map(numberText).join(' , ');
    this.raw(comment === undefined ? text : `${text}   ${comment}`);
  }

  text(): string {
    return this.out.join('');
  }
}

/** What the receiver block writes beyond the record's own receiver values. */
interface ReceiverLayout {
  NAWX: number;
  NAWY: number;
  GAPX: number;
  GAPY: number;
  RHOW: number;
  CPW: number;
  CSW: number;
  PCW: number;
  GW: number;
  FOC: number;
  XSEP: number;
  YSEP: number;
}

/**
 * The whole text of `quordat` for one `EngineVariables` record; the record is left unchanged.
 * Refuses, before a line is formed, a record that cannot be written.
 */
export function engineInputText(variables: EngineVariables): string {
  checkWritable(variables);
  const v = variables;
  const lines = new Lines();

  lines.raw('Pelmin');
  lines.values([1], 'Mode');
  lines.values([10 * v.LS + v.LP], 'UT Technique (LSTY)');
  lines.values([v.XS, v.XE, v.XI], 'X Start, X End, X Increment (XS, XE, XI)');
  lines.values([v.YS, v.YE, v.YI], 'Y Start, Y End, Y Increment (YS, YE, YI)');
  lines.values([v.CP, v.CS], 'Longitudinal Wavespeed & Transversal Wavespeed (CP, CS)');
  if (v.CP < 0) lines.values([v.DBA], 'Dampening (DBA)');
  lines.values([v.NFR], 'Spectrum (NFR)');
  if (v.NFR < 0 || v.NFR === 1) {
    lines.values([v.FREQ, v.BANDW], 'Frequency & Bandwidth (FREQ, BANDW)');
  } else {
    lines.values([v.F1, v.F2, v.F3, v.F4], 'Frequencies (F1, F2, F3, F4)');
    lines.values([v.AF, v.BF], 'Height of F2 and F3 (AF, BF)');
  }
  if (v.NFR !== 1 && v.LS !== 0) {
    lines.values([v.LTTY], 'Time Window Type (LTTY)');
    if (v.LTTY === 2) {
      lines.values([v.TS, v.TE, v.TI], 'Time Window: Start, End, and Increment (TS, TE, TI)');
    } else if (v.LTTY === 3) {
      lines.values([v.XD, v.YD, v.ZD], 'Time Window: X Depth, Y Depth, Depth of Diffraction (XD, YD, ZD)');
      lines.values([v.TS, v.TI], 'Time Window: Start and Increment (TS, TI)');
    }
  }

  const receiver = writeTransmitter(lines, v);
  if (v.LS >= 2) writeReceiver(lines, v, receiver);

  lines.values([v.LDTY, v.DZ], 'Defect Type and Centre Depth (LDTY, DZ)');
  writeDefect(lines, v);
  if ((v.LDTY >= 11 && v.LDTY <= 17) || v.LDTY === 37) lines.values([v.BZ], 'Backwall Depth (BZ)');
  if (v.LDTY >= 27) lines.values([v.EPSI, v.LZ], 'RMS Height, Roughness Corr Length (PSI, LZ)');

  lines.values([v.LCTY], 'Calibration Type (LCTY)');
  if (v.LCTY === 1 || v.LCTY === 2) {
    lines.values([v.CA, v.CZ], 'Calibration Diameter and Depth (CA, CZ)');
  } else if (v.LCTY === 3) {
    lines.values([v.CZ], 'Calibration Depth (CZ)');
  }
  lines.values([v.IA], 'Accuracy Index (IACC)');
  lines.values([v.XDEF, v.YDEF], 'X/Y Position of the Defect (XDEF, YDEF)');

  lines.raw(` ${v.WELD}`);
  if (v.WELD === WELD_REGULAR) {
    lines.values([v.B1, v.B2, v.B3]);
    lines.values([v.T1, v.T2]);
    lines.values([v.CALB2A, v.CALB2D, v.CALB2Z]);
    lines.values([v.LQ, v.T0, v.NN]);
    lines.values([v.CC, v.D0, v.RA, v.TMP]);
    lines.values([v.KK, v.Q, v.AA, v.K0]);
  } else if (v.WELD === WELD_CONTROL_VOLUME) {
    lines.values([v.HMT0, v.HMT1]);
    lines.values([v.HMX1, v.HMX2, v.HMY1, v.HMY2]);
    lines.values([v.CALB2A, v.CALB2D, v.CALB2Z]);
    lines.values([v.HMD0, v.HMD1]);
  }
  return lines.text();
}

const at = (pair: Pair, probe: 0 | 1): number => pair[probe];

/**
 * The transmitter's mode line and block. The mode line carries IMODE with its sign; a negative
 * one marks a phased array, and from then on its magnitude decides the form and the focus.
 * Returns what the receiver block is to write for the element layout, wedge, focus and offset.
 */
function writeTransmitter(lines: Lines, v: EngineVariables): ReceiverLayout {
  const imode = at(v.IMODE, 0);
  if (imode === 4 || imode === 24) {
    lines.values([imode, at(v.ISHA, 0), at(v.COUP, 0)], 'Focus, Shape and Coupling (IMODE, ISHA, COUP)');
  } else {
    lines.values(
      [imode, at(v.INSTY, 0), at(v.COUP, 0)],
      'Focus, Suppression and Coupling (IMODE, INSTY, COUP)'
    );
  }
  const phased = imode < 0;
  const mode = Math.abs(imode);
  const isha = at(v.ISHA, 0);
  const rhow = at(v.RHOW, 0);
  const receiver: ReceiverLayout = {
    NAWX: at(v.NAWX, 1),
    NAWY: at(v.NAWY, 1),
    GAPX: at(v.GAPX, 1),
    GAPY: at(v.GAPY, 1),
    RHOW: at(v.RHOW, 1),
    CPW: at(v.CPW, 1),
    CSW: at(v.CSW, 1),
    PCW: at(v.PCW, 1),
    GW: at(v.GW, 1),
    FOC: at(v.FOC, 1),
    XSEP: v.XSEP,
    YSEP: v.YSEP
  };

  if (mode === 4 || mode === 24) {
    if (isha < 0) lines.values([at(v.NAWX, 0), at(v.NAWY, 0)], 'Probe Separation (NAWX, NAWY)');
    lines.values([at(v.PD, 0), at(v.PA, 0), at(v.PB, 0)], 'Height, Shape X, Shape Y (PD, PA, PB)');
    lines.values([v.RF, v.CF], 'Immersion Density and Wavespeed (RF, CF)');
    lines.values(
      [at(v.FPHI, 0), at(v.FTHE, 0), at(v.FPSI, 0)],
      'Immersion Euler Angles, Phi, Theta and Psi (FPHI, FTHE, FPSI)'
    );
    if (v.CF < 0) lines.values([v.DBF]);
    if (mode > 10) lines.values([at(v.FOC, 0)], 'Focus (FOC)');
    return receiver;
  }

  lines.values([at(v.PGA, 0), at(v.PSI, 0)], 'Probe Angle and Skew (PGA, PSI)');
  lines.values([isha, at(v.PA, 0), at(v.PB, 0)], 'Probe Type, Length in X, and Y Direction (ISHA, PA, PB)');
  if (isha < 0) {
    lines.values([at(v.NAWX, 0), at(v.NAWY, 0)], 'Probe Separation (NAWX, NAWY)');
    if (phased) {
      lines.values([at(v.GAPX, 0), at(v.GAPY, 0), rhow], 'Gap of X, Y and Density (GAPX, GAPY, RHOW)');
      if (rhow > 0) {
        lines.values([at(v.CPW, 0), at(v.CSW, 0)], 'Wedge Longitudinal and Transversal (CPW, CSW)');
        lines.values([at(v.PCW, 0), at(v.GW, 0)], 'Wedge Width and Gradient (PCW, GW)');
      }
    }
  }
  if (mode > 10) lines.values([at(v.FOC, 0)], 'Focus (FOC)');

  // A contact phased array with a band spectrum drives the receiver with its own elements: the
  // receiver takes its layout, wedge and focus and sits on its axis.
  if (phased && v.LP === 1) {
    receiver.XSEP = 0;
    receiver.YSEP = 0;
    receiver.NAWX = at(v.NAWX, 0);
    receiver.NAWY = at(v.NAWY, 0);
    receiver.GAPX = at(v.GAPX, 0);
    receiver.GAPY = at(v.GAPY, 0);
    receiver.RHOW = rhow;
    if (rhow > 0) {
      receiver.CPW = at(v.CPW, 0);
      receiver.CSW = at(v.CSW, 0);
      receiver.PCW = at(v.PCW, 0);
      receiver.GW = at(v.GW, 0);
    }
    if (mode > 10) receiver.FOC = at(v.FOC, 0);
  }
  return receiver;
}

/**
 * The receiver's block, without comments. Its form follows the ones digit of the magnitude of
 * its IMODE: 4 is the immersion form, any other digit the contact form.
 */
function writeReceiver(lines: Lines, v: EngineVariables, r: ReceiverLayout): void {
  const imode = at(v.IMODE, 1);
  lines.values(
    [imode, at(v.INSTY, 1), at(v.COUP, 1)],
    'Focus, Suppression and Coupling for Receiver (IMODE, INSTY, COUP)'
  );
  const phased = imode < 0;
  const mode = Math.abs(imode);
  if (mode % 10 === 4) {
    lines.values([at(v.PD, 1), at(v.PA, 1), at(v.PB, 1)]);
    lines.values([at(v.FPHI, 1), at(v.FTHE, 1), at(v.FPSI, 1)]);
    if (mode === 24) lines.values([r.FOC]);
  } else {
    const isha = at(v.ISHA, 1);
    lines.raw(` ${numberText(at(v.PGA, 1))} , ${numberText(at(v.PSI, 1))} , `);
    lines.raw(` ${numberText(isha)} , ${numberText(at(v.PA, 1))} ,  , ${numberText(at(v.PB, 1))}`);
    if (isha < 0) {
      lines.values([r.NAWX, r.NAWY]);
      if (phased) {
        lines.values([r.GAPX, r.GAPY, r.RHOW]);
        if (r.RHOW > 0) {
          lines.values([r.CPW, r.CSW]);
          lines.values([r.PCW, r.GW]);
        }
      }
    }
    if (mode > 10) lines.values([r.FOC]);
  }
  lines.values([r.XSEP, r.YSEP]);
}

/** The defect lines for the defect type; every type the converter makes matches one group. */
function writeDefect(lines: Lines, v: EngineVariables): void {
  const is = (...types: number[]) => types.includes(v.LDTY);
  if (is(1, 11)) {
    lines.values([v.DA], 'Defect Diameter (DA)');
  } else if (is(2, 12)) {
    lines.values(
      [v.DA, v.DRR, v.CPI, v.CSI],
      'Defect Diameter, Relative Density, Inclusion Longitudinal and Inclusion Transversal Wavespeed (DA, DRR, CPI, CSI)'
    );
    if (v.CPI < 0) lines.values([v.DBI], 'Inclusion Dampening (DBI)');
  } else if (is(3, 13)) {
    lines.values([v.DA, v.ETHA, v.PHI], 'Defect Diameter, Euler Angles Phi and Theta (DA, ETHA, PHI)');
    lines.values([v.LDC], 'Circular variant (LDC)');
    if (v.LDC === 3) lines.values([v.DC, v.DAC], 'Stress Quotient, Contact Diameter (DC, DAC)');
  } else if (is(4, 14)) {
    lines.values(
      [v.DA, v.DB, v.ETHA, v.PHI],
      'Defect Diameter, Defect Height, Euler Angles Phi and Theta (DA, DB, ETHA, PHI)'
    );
  } else if (is(5, 25)) {
    lines.values([v.A, v.B, v.PS], 'Defect Length, Defect Height, Tilt of Crack (A, B, PS)');
  } else if (is(7, 27)) {
    lines.values([v.DA, v.PS], 'Defect Diameter, Tilt of Crack (DA, PS)');
  } else if (is(8)) {
    lines.values([v.DA], 'Defect Diameter (DA)');
  } else if (is(15, 35)) {
    lines.values(
      [v.A, v.B, v.PS, v.ET],
      'Defect Length, Defect Height, Tilt of Crack, Tilt from Horizontal (A, B, PS, ET)'
    );
  } else if (is(17, 19, 37)) {
    lines.values([v.DA, v.PS, v.ET], 'Defect Diameter, Tilt of Crack, Tilt from Horizontal (DA, PS, ET)');
  }
}

// Type declarations of the morvid-engine add-on's exports, in the order the module registers
// them. Exports marked optional are not part of this build yet: they are absent from the
// exports object (never stubbed) until the work that provides them lands.

/** A failure: `error` when the request was malformed or the engine failed, `skip` when the
 * engine declines this input and the caller should use its own code. */
export type Refused = { ok: false; error: string } | { ok: false; skip: string };

/** What rulesCall and rulesContentSha256 return; they never throw for bad input. */
export type Outcome<T> = { ok: true; value: T } | Refused;

/** A result string that is not well-formed UTF-16 arrives as this object: the key is U+0000
 * followed by "u16", the value the string's code units in order. */
export interface IllFormedString {
  '\u0000u16': number[];
}

/** A value as rules receive and return it: JSON values plus undefined. */
export type EngineValue =
  | undefined
  | null
  | boolean
  | number
  | string
  | IllFormedString
  | EngineValue[]
  | { [key: string]: EngineValue };

export interface RulesInfo {
  /** The engineVersion() text. */
  engine: string;
  /** The runtime, ICU and Unicode versions whose string behaviour the rules reproduce. */
  unicode: string;
  /** Engine faults unwind and are caught instead of ending the process. */
  panicUnwind: true;
}

/** Result of foldReadsAsync: the comparison's result as two-space JSON text and its running
 * time in nanoseconds. */
export type FoldReadsResult = { ok: true; value: string; ns: number } | Refused;

/** Result of packageCompareAsync and importCompareAsync. */
export type CompareResult =
  | { ns: number; ok: true; match: true }
  | { ns: number; ok: true; match: false; cat: string }
  | { ns: number; ok: false; skip: string }
  | { ok: false; error: string };

/** The host's own run failed with this code. */
export interface HostFailure {
  err: string;
}

export type Platform = 'posix' | 'win32';

export interface PdfWant {
  text: string;
  skipped: number;
  images: Array<[number, number]>;
}

export interface DocxWant {
  text: string;
  skipped: number;
  images: Array<{ index: number; contentType: string; bytes: Buffer }>;
}

export interface PackageCompare {
  (kind: 'read', pkg: Buffer, want: string | HostFailure): Promise<CompareResult>;
  (
    kind: 'open',
    pkg: Buffer,
    platform: Platform,
    workDir: string,
    want: [files: Array<[name: string, bytes: Buffer]>, manifest: string] | HostFailure,
  ): Promise<CompareResult>;
  (
    kind: 'seal',
    documentText: string,
    sealTrace: Array<[framePath: string, sourcePath: string, answer: string, fileName: string]>,
    manifestText: string,
    frames: Array<[packageName: string, sourcePath: string]>,
    dropped: Array<[framePath: string, reason: string]>,
    pkg: Buffer,
  ): Promise<CompareResult>;
}

export interface ImportCompare {
  (kind: 'pdf', traceText: string, want: PdfWant | HostFailure): Promise<CompareResult>;
  (kind: 'docx', doc: Buffer, platform: Platform, want: DocxWant | HostFailure): Promise<
    CompareResult
  >;
}

/** Runs the named rule over the arguments (at most eight). */
export declare function rulesCall(name: string, args: readonly unknown[]): Outcome<EngineValue>;

/** SHA-256 of at most 1 MiB, as 64 lowercase hexadecimal digits. */
export declare function rulesContentSha256(bytes: Uint8Array | Uint8ClampedArray): Outcome<string>;

/** Always throws an Error whose message ends with "probe". */
export declare function rulesPanicProbe(): never;

export declare function rulesInfo(): RulesInfo;

export declare const packageCompareAsync: PackageCompare | undefined;

/** Folds `records` (JSON text of the library's records) and compares the view with `reads`
 * (JSON text of the host's reads from disk) on the worker pool; `all` also reports lineages that
 * no read names. Throws a TypeError for a missing or non-string text, or an `all` that is neither
 * a Boolean nor undefined. A text over 67,108,864 units resolves { ok: false, skip: "too-large" }. */
export declare function foldReadsAsync(
  records: string,
  reads: string,
  all?: boolean,
): Promise<FoldReadsResult>;

export declare const importCompareAsync: ImportCompare | undefined;

/** "morvid-core 0.0.1 (sqlite <linked SQLite version>, xchacha20poly1305)". */
export declare function engineVersion(): string;

/** Resolves with {"result":<self-test report>,"thread":{...}} as JSON text. */
export declare function selftestAsync(directory: string): Promise<string>;

/** Resolves with {"result":<benchmark report>,"thread":{...}} as JSON text; `progress` is
 * called with "started" before the benchmark runs. */
export declare function runSpikeAsync(
  directory: string,
  count: number,
  platform: string,
  progress?: (text: string) => void,
): Promise<string>;

/** The self-test report as JSON text. */
export declare function selftest(directory: string): string;

/** The benchmark report as JSON text. */
export declare function runSpike(directory: string, count: number, platform: string): string;

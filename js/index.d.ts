// SPDX-License-Identifier: GPL-2.0-or-later
// The types of the package veldrin, the same for its Node.js and its browser build; what only Node.js
// has (paths, FileHandles, walk) is marked so.

/** A type's word as veldrin(1)'s JSON writes it; "Unknown" for a code above 14. */
export type TypeName =
  | "Void" | "Boolean" | "Integer" | "Real" | "Class" | "Text" | "Enum" | "Array" | "ParamArray"
  | "Vec2" | "Vec3" | "Int3" | "Iso4" | "Ident" | "Int2" | "Unknown";

/**
 * A value as the JSON holds it: true or false for a Boolean, a number for an Integer or a Real (a Real
 * that is not a number is the string "NaN", "Infinity" or "-Infinity"), a string for a Text, a list of
 * numbers for Vec2, Vec3, Int2 and Int3; null for the Void values of an array.
 */
export type Value = boolean | number | string | Array<number | string> | null;

/** One variable of a map. */
export interface Variable {
  /** The whole stored name; ill-formed UTF-8 comes as U+FFFD. */
  name: string;
  type: TypeName;
  /** The stored type code, for type "Unknown" only. */
  code?: number;
  /** Absent for Void, for the variable the walk stops at, and for arrays whose elements are not given. */
  value?: Value | Value[] | Array<[Value, Value]>;
  /** Arrays: the key and value types (with their codes when "Unknown"). */
  keyType?: TypeName;
  keyCode?: number;
  valueType?: TypeName;
  valueCode?: number;
  /** Arrays: the element count; absent for an array of arrays (the walk stops before it). */
  count?: number;
}

/** The object "veldrin --json MAP" writes for one map (veldrin(1), JSON OUTPUT). */
export interface VeldrinMap {
  /** The map's path as given, the File's name, or options.path; "" for bytes without one. */
  path: string;
  /** Notices such as "Unexpected script class ID.", present only when there is one. */
  notices?: string[];
  /** The fixed message of a failure, such as "Metadata chunk not found."; then nothing below. */
  error?: string;
  /** The number of variables the chunk declares. */
  count?: number;
  /** false when the walk stopped at a type without a value form. */
  complete?: boolean;
  variables?: Variable[];
}

/** Every form of one read: the object, the line "veldrin --json MAP" writes and the text "veldrin MAP" prints. */
export interface MapReport {
  map: VeldrinMap;
  /** The JSON line, its line feed included. */
  json: string;
  /** Standard error's line (a failure or the notice as "Veldrin: MESSAGE"), then the listing. */
  text: string;
}

/** Something that can be read through: a FileHandle of node:fs/promises (Node.js only). */
export interface FileHandleLike {
  readonly fd: number;
  stat(...args: any[]): Promise<unknown>;
}

/**
 * A map's bytes: in Node.js a path, a file: URL, a FileHandle, a Buffer or other typed array, an
 * ArrayBuffer or a Blob; in browsers an ArrayBuffer, a typed array or a Blob (a File).
 */
export type Source = string | URL | FileHandleLike | ArrayBuffer | SharedArrayBuffer | ArrayBufferView | Blob;

/** A source with the name its JSON object gives it. */
export interface NamedSource {
  source: Source;
  path: string;
}

export interface ReadOptions {
  /** The map's name in its JSON object; by default the path given, the File's name, or "". */
  path?: string;
  /** Bodies larger than this many bytes are "Out of memory." (at most BODY_LIMIT, the default). */
  bodyLimit?: number | bigint;
  /** Aborts the read: the promise is rejected with the signal's reason. */
  signal?: AbortSignal;
}

export interface Progress {
  /** Maps read so far. */
  done: number;
  /** Of those, the maps that were not listed. */
  failed: number;
  /** How many maps there are: known at once for an array, else once the sources have ended. */
  total: number | undefined;
}

export interface ReadManyOptions {
  /** Bodies larger than this many bytes are "Out of memory." (at most BODY_LIMIT, the default). */
  bodyLimit?: number | bigint;
  /** Workers reading at once; by default one per processor. */
  concurrency?: number;
  /** Ends the reading: the loop throws the signal's reason. */
  signal?: AbortSignal;
  /** Called as each map has been read, in the order the reads finish. */
  onProgress?: (progress: Progress) => void;
  /**
   * "map" (the default) yields VeldrinMap objects, "report" MapReport objects, "json" the line
   * "veldrin --json" writes for each map, "csv" its rows of "veldrin --csv" (without CSV_HEADER) and
   * "table" TableRow objects.
   */
  form?: "map" | "report" | "json" | "csv" | "table";
}

/**
 * A map as a row of a table across maps: each variable's name, type and value as the listing writes
 * it (True, 100000, <1, 2.5, -3>, [1=>"abc"]; a text bare), at most 200 cells of 256 bytes each (a cut
 * one ends in "…"), with "more" counting the variables left out.
 */
export interface TableRow {
  path: string;
  notices?: string[];
  error?: string;
  count?: number;
  complete?: boolean;
  cells?: [name: string, type: string, value: string][];
  more?: number;
}

/** The line "veldrin --csv" writes once, before the rows of every map. */
export const CSV_HEADER: string;
/** The largest body read, in bytes (1 GiB): a larger one is "Out of memory.". */
export const BODY_LIMIT: number;
/** The largest JSON object of one map, in bytes (64 MiB): a larger one is "Out of memory.". */
export const JSON_LIMIT: number;

/**
 * Reads one map and resolves with the object "veldrin --json" writes for it. A broken map resolves
 * with its error; the promise is rejected only when the package itself fails (veldrin.wasm cannot be
 * loaded, a worker cannot start) or options.signal aborts the read.
 */
export function read(source: Source, options?: ReadOptions): Promise<VeldrinMap>;

/** Reads one map and resolves with all its forms, from one read. */
export function report(source: Source, options?: ReadOptions): Promise<MapReport>;

/** Reads one map and resolves with the text "veldrin MAP" prints: standard error's line first, then the listing. */
export function listing(source: Source, options?: ReadOptions): Promise<string>;

/**
 * Reads many maps in order, on options.concurrency workers, a few maps ahead of the loop; leaving the
 * loop ends the reading at once. The sources may be an async iterable, such as walk() in Node.js.
 */
export function readMany(
  sources: Iterable<Source | NamedSource> | AsyncIterable<Source | NamedSource>,
  options: ReadManyOptions & { form: "report" },
): AsyncGenerator<MapReport, void, undefined>;
export function readMany(
  sources: Iterable<Source | NamedSource> | AsyncIterable<Source | NamedSource>,
  options: ReadManyOptions & { form: "json" | "csv" },
): AsyncGenerator<string, void, undefined>;
export function readMany(
  sources: Iterable<Source | NamedSource> | AsyncIterable<Source | NamedSource>,
  options: ReadManyOptions & { form: "table" },
): AsyncGenerator<TableRow, void, undefined>;
export function readMany(
  sources: Iterable<Source | NamedSource> | AsyncIterable<Source | NamedSource>,
  options?: ReadManyOptions & { form?: "map" },
): AsyncGenerator<VeldrinMap, void, undefined>;

/**
 * Node.js only: the paths of the maps "veldrin -r folder" reads, in its order (depth first, names in
 * byte order, *.gbx in any case, links to folders not followed).
 */
export function walk(folder: string): AsyncGenerator<string, void, undefined>;

/**
 * The text veldrin --json writes for a Real (or a component of a Vec2 or Vec3) that JSON.parse read as
 * value: the shortest decimal of the single-precision number, as 9.81, 1e-05 or 3.4028235e+38.
 */
export function realText(value: number | string): string;

export interface ConfigureOptions {
  /** veldrin.wasm itself: its bytes or its compiled module. */
  wasm?: BufferSource | WebAssembly.Module;
  /**
   * Where a file of the package is: called with "veldrin.wasm" (and in browsers "worker-browser.js")
   * and the URL of the package's module folder; undefined keeps the file beside the module.
   */
  locateFile?: (file: string, prefix: string) => string | URL | undefined;
}

/** Where the package finds its files; before the first read. */
export function configure(options: ConfigureOptions): void;

// SPDX-License-Identifier: GPL-2.0-or-later
// A small program against the package's types, checked by tsc --noEmit (js/check): every function
// with the sources and options it takes, and the fields of what comes back.
import {
  BODY_LIMIT, configure, listing, read, readMany, realText, report, walk,
  type MapReport, type Progress, type ReadOptions, type Source, type VeldrinMap,
} from "veldrin";

async function main(bytes: Uint8Array, file: Blob): Promise<number> {
  configure({ locateFile: (name: string, prefix: string) => (name === "veldrin.wasm" ? undefined : prefix + name) });
  const options: ReadOptions = { path: "Canyon.Map.Gbx", bodyLimit: BODY_LIMIT / 2, signal: new AbortController().signal };
  const map: VeldrinMap = await read(bytes, options);
  if (map.error !== undefined) return map.error.length;
  for (const variable of map.variables ?? []) {
    const shown: string = variable.type === "Real" && typeof variable.value === "number" ? realText(variable.value) : variable.name;
    console.log(shown, variable.count ?? 0, variable.keyType ?? "");
  }
  const forms: MapReport = await report(file);
  const text: string = (await listing(new ArrayBuffer(0))) + forms.text + forms.json;
  const sources: Source[] = ["A.Map.Gbx", new URL("file:///maps/B.Map.Gbx"), bytes, file];
  let total = 0;
  for await (const each of readMany(sources, { concurrency: 2, onProgress: (progress: Progress) => { total = progress.total ?? 0; } })) {
    total += each.count ?? 0;
  }
  for await (const each of readMany(walk("Maps"), { form: "report" })) total += each.json.length + each.map.path.length;
  for await (const each of readMany([{ source: bytes, path: "named" }])) total += each.path.length;
  return total + text.length + (map.complete === true ? 1 : 0);
}

export { main };

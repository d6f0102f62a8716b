// SPDX-License-Identifier: GPL-2.0-or-later
// The text of a Real as veldrin's JSON writes it (programs/output/map_json.cpp), from the number that
// JSON.parse made of it: the shortest decimal of the single-precision number, in whichever of the fixed
// and the scientific form is shorter (fixed when both are as long), as 9.81, 0.001, 1e-05, 1e+05 or
// 3.4028235e+38. JSON.parse gives the double nearest that decimal, whose own shortest decimal has the
// same digits (nine at most), so toExponential() gives them back.

/** The JSON text of a Real read as value; the strings "NaN", "Infinity" and "-Infinity" stay as they are. */
export function realText(value) {
  if (typeof value === "string") return value;
  if (value === 0) return Object.is(value, -0) ? "-0" : "0";
  const [mantissa, exponentText] = value.toExponential().split("e");
  const negative = mantissa[0] === "-";
  const digits = mantissa.replace("-", "").replace(".", "");
  const exponent = Number(exponentText);
  const count = digits.length;
  const magnitude = Math.abs(exponent);
  const fixedLength = exponent >= count - 1 ? exponent + 1 : exponent >= 0 ? count + 1 : count + 1 - exponent;
  const scientificLength = count + (count > 1 ? 1 : 0) + 2 + (magnitude >= 100 ? 3 : 2);
  let text;
  if (fixedLength > scientificLength) {
    const fraction = count > 1 ? `.${digits.slice(1)}` : "";
    text = `${digits[0]}${fraction}e${exponent < 0 ? "-" : "+"}${String(magnitude).padStart(2, "0")}`;
  } else if (exponent < 0) {
    text = `0.${"0".repeat(-exponent - 1)}${digits}`;
  } else if (exponent >= count - 1) {
    text = digits + "0".repeat(exponent - count + 1);
  } else {
    text = `${digits.slice(0, exponent + 1)}.${digits.slice(exponent + 1)}`;
  }
  return negative ? `-${text}` : text;
}

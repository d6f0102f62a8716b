# SPDX-License-Identifier: GPL-2.0-or-later
# The values of every type, the stored forms behind them, and to_dict() and the listing against the
# command line on the same generated maps.
import math
import pickle
import struct

import pytest

import veldrin
from conftest import MAPS, assert_same_object, program_json, run_program


def listed(name):
    return veldrin.read(MAPS / "listed" / f"{name}.Map.Gbx")


def bits(value):
    return struct.unpack("<I", struct.pack("<f", value))[0]


def test_to_dict_is_the_command_lines_json(listed_maps):
    expected = program_json(*listed_maps)
    assert len(expected) == len(listed_maps)
    for path, theirs in zip(listed_maps, expected):
        assert_same_object(veldrin.read(str(path)).to_dict(), theirs)


def test_listing_is_what_the_command_line_prints(listed_maps):
    for path in listed_maps:
        out, _, status = run_program(path)
        assert status == 0
        assert veldrin.read(path).listing == out.decode("utf-8"), path


@pytest.mark.parametrize("name, type_word, value", [
    ("Nothing", "Void", None),
    ("False", "Boolean", False),
    ("True", "Boolean", True),
    ("HighBit", "Boolean", True),
    ("Zero", "Integer", 0),
    ("Lowest", "Integer", -2147483648),
    ("Highest", "Integer", 2147483647),
    ("Gravity", "Real", 9.81),
    ("Title", "Text", "Night run"),
    ("Minimap", "Vec2", (0.25, -0.5)),
    ("Grid", "Int2", (-2147483648, 2147483647)),
    ("Block", "Int3", (16, -9, 0)),
])
def test_scalar_values(name, type_word, value):
    variable = listed("scalars")[name]
    assert (variable.type, variable.value, variable.stopped) == (type_word, value, False)
    assert type(variable.value) is type(value)


def test_reals_are_the_floats_of_their_shortest_decimals():
    spawn = listed("scalars")["Spawn"].value
    assert repr(spawn) == "(12.5, -0.0, 1e-40)"
    reals = listed("reals")
    shown = [repr(variable.value) for variable in reals.variables[:15]]
    assert shown == ["1000000.0", "100.0", "1e-05", "0.1", "0.33333334", "123456.5", "16777216.0", "3.4e+38",
                     "3.4028235e+38", "1.1754944e-38", "1e-45", "-0.0", "0.0", "-2.5", "9.81"]
    for variable in reals.variables:
        if variable.type == "Real" and not math.isnan(variable.value):
            assert bits(variable.value) == variable.raw


def test_nan_and_infinities_keep_their_bits():
    reals = listed("reals")
    assert reals["Real15"].value == math.inf and reals["Real16"].value == -math.inf
    nans = [variable for variable in reals.variables if variable.name.startswith("NaN")]
    assert [variable.raw for variable in nans] == [0x7FC00000, 0xFFC00000, 0x7FC12345, 0x7F800001, 0xFFFFFFFF]
    assert all(math.isnan(variable.value) for variable in nans)
    assert math.copysign(1, nans[1].value) == -1
    assert [variable.to_dict()["value"] for variable in nans] == ["NaN"] * 5
    vector = reals["Vec3NaN"]
    assert vector.raw == (0x3F800000, 0xFFC00001, 0x80000000)
    assert vector.to_dict()["value"] == [1.0, "NaN", -0.0]
    assert reals["Vec2Infinite"].to_dict()["value"] == ["Infinity", "-Infinity"]


def test_booleans_keep_their_stored_bits():
    scalars = listed("scalars")
    assert [scalars[name].raw for name in ("False", "True", "HighBit")] == [0, 1, 0x80000000]


@pytest.mark.parametrize("name, value, raw", [
    ("Zeros", "a\0b\0\0", b"a\0b\0\0"),
    ("Controls", "tab\tline\r\nquote\"back\\slash\x01\x1f\x7f", b"tab\tline\r\nquote\"back\\slash\x01\x1f\x7f"),
    ("Truncated", "a\ufffdb\ufffdc\ufffdd", b"a\xc3b\xe2\x82c\xf0\x9f\x98d"),
    ("Overlong", "a\ufffd\ufffdb\ufffd\ufffd\ufffdc", b"a\xc0\xafb\xe0\x80\xafc"),
    ("Surrogate", "a\ufffd\ufffd\ufffdb\ufffd\ufffd\ufffd\ufffdc", b"a\xed\xa0\x80b\xf4\x90\x80\x80c"),
    ("Stray", "a\ufffd\ufffdb\ufffd\ufffdc", b"a\x80\xbfb\xfe\xffc"),
    ("Ending", "end\ufffd", b"end\xe2\x82"),
    ("Empty", "", b""),
    ("", "\0", b"\0"),
    ("Émoji 😀", "🏁 finish", "🏁 finish".encode()),
])
def test_texts_replace_ill_formed_utf8_per_maximal_subpart(name, value, raw):
    variable = listed("texts")[name]
    assert (variable.value, variable.raw) == (value, raw)


def test_names_keep_their_stored_bytes():
    texts = listed("texts")
    odd = texts[b"N\xc3\xa4me\xe9\0z"]
    assert odd.name == "Näme\ufffd\0z" and odd.raw_name == b"N\xc3\xa4me\xe9\0z"
    assert texts["Näme\ufffd\0z"] is odd
    assert texts["Huge"].raw == texts["Huge"].value.encode() and len(texts["Huge"].raw) > 65000


def test_arrays_in_every_form():
    arrays = listed("arrays")
    assert arrays["Void=>Integer"].value == [-7000021, -8000024, -9000027, -10000030]
    assert arrays["Integer=>Void"].value == [(-1000003, None), (-2000006, None), (-3000009, None), (-4000012, None)]
    assert arrays["Text=>Int2"].value[0] == ("1\ufffd", (7, -7))
    assert arrays["Text=>Int2"].raw[0] == (b"1\xc3", (7, -7))
    booleans_to_reals = arrays["Boolean=>Real"]
    assert booleans_to_reals.raw[:2] == [(1, 0xFFC00007), (0x80000000, bits(8 / 3))]
    assert booleans_to_reals.value[1] == (True, 2.6666667)
    assert arrays["Void=>Void"].value == 4
    largest = arrays["Largest"]
    assert (largest.value, largest.count, largest.key_type, largest.value_type) == (268435456, 268435456, "Void", "Void")
    assert arrays["Empty"].value == [] and arrays["EmptyIdent"].value == []
    assert arrays["Void=>Text"].raw == [b"7\xc3", b"8 \xc3\xbc", b"9\xc3", b"10 \xc3\xbc"]
    assert arrays["Integer=>Integer"].raw == arrays["Integer=>Integer"].value


@pytest.mark.parametrize("name, stopped_type, count, key_code, value_code", [
    ("stopped-class", "Class", None, None, None),
    ("stopped-enum", "Enum", None, None, None),
    ("stopped-unknown-type", "Unknown", None, None, None),
    ("stopped-array-of-arrays", "Array", None, 2, 7),
    ("stopped-key", "Array", 1, 13, 2),
    ("stopped-value", "Array", 2, 2, 4),
    ("stopped-unknown-value", "Array", 3, 3, 55),
    ("stopped-unknown-key", "Array", 1, 77, 2),
])
def test_the_walk_stops_where_the_listing_does(name, stopped_type, count, key_code, value_code):
    stopped = listed(name)
    assert not stopped.complete and stopped.count == 3 and len(stopped) == 2
    last = stopped.variables[-1]
    assert last.stopped and last.value is None and last.type == stopped_type
    assert (last.count, last.key_code, last.value_code) == (count, key_code, value_code)
    assert "Never" not in stopped
    assert "value" not in last.to_dict()


def test_unknown_types_carry_their_codes():
    unknown = listed("stopped-unknown-type").variables[-1]
    assert (unknown.type, unknown.code) == ("Unknown", 99)
    assert unknown.to_dict() == {"name": "Future", "type": "Unknown", "code": 99}
    keys = listed("stopped-unknown-key").variables[-1].to_dict()
    assert (keys["keyType"], keys["keyCode"]) == ("Unknown", 77)


def test_lookup_by_name():
    example = listed("example")
    assert example["LapCount"].value == 3 and example.get("Missing") is None
    with pytest.raises(KeyError):
        example["Missing"]
    assert [variable.name for variable in example][:2] == ["MapName", "Author"]


def test_results_are_plain_and_picklable(listed_maps):
    for path in listed_maps:
        result = veldrin.read(path)
        copy = pickle.loads(pickle.dumps(result, protocol=pickle.HIGHEST_PROTOCOL))
        assert type(copy) is veldrin.Map and copy == result
        assert [variable.raw for variable in copy] == [variable.raw for variable in result]
        assert copy.to_dict() == pickle.loads(pickle.dumps(result.to_dict()))


def test_listing_is_cut_where_the_json_is_whole():
    full = listed("full-listing")
    assert len(full.listing.encode("utf-16-le")) // 2 <= 32767 + 1
    assert full.count == 60 and len(full.variables) == 60 and full.complete

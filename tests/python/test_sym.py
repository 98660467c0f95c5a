"""Sym and SymKind: texts, parser, attributes and their conversions, dict form, presets, copies."""
import math
import re

import pytest

from standins import Floaty, Index
from zelto_core import Sym, SymKind

TEXT_FIELDS = ["id", "ticker_id", "prefix", "currency", "base_currency", "ticker", "country", "metadata"]
NUMBER_FIELDS = ["min_tick", "min_qty", "price_scale", "point_value"]
DICT_KEYS = ["id", "ticker_id", "kind", "min_tick", "min_qty", "prefix", "currency", "base_currency", "ticker",
             "country", "price_scale", "point_value", "metadata"]


# ---- SymKind ------------------------------------------------------------------------------------

@pytest.mark.parametrize("make, text", [
    (SymKind.Stock, "stock"),
    (SymKind.Future, "future"),
    (SymKind.Option, "option"),
    (SymKind.Forex, "forex"),
    (SymKind.Crypto, "crypto"),
    (SymKind.Unknown, "unknown"),
    (lambda: SymKind.Other("perp"), "perp"),
    (lambda: SymKind.Other("crypto"), "crypto"),   # Other keeps even a named text
    (lambda: SymKind.Other(""), ""),               # the empty payload
])
def test_kind_text(make, text):
    k = make()
    assert str(k) == text
    assert repr(k) == text


@pytest.mark.parametrize("text, variant", [
    ("stock", "Stock"), ("future", "Future"), ("option", "Option"), ("forex", "Forex"), ("crypto", "Crypto"),
    ("unknown", "Unknown"),
    ("Crypto", 'Other("Crypto")'),    # case-sensitive
    ("", 'Other("")'),                # the empty text
    ("other", 'Other("other")'),      # no variant is named "other"
    (" stock", 'Other(" stock")'),    # no trimming
])
def test_kind_from_str(text, variant):
    k = SymKind.from_str(text)
    assert str(k) == text
    s = Sym()
    s.kind = k
    assert repr(s) == f"Sym(ticker_id=None, id=None, kind={variant})"


@pytest.mark.parametrize("call, msg", [
    (lambda: SymKind.from_str(1), "argument 'kind': 'int' object cannot be converted to 'str'"),
    (lambda: SymKind.Other(None), "argument 'kind': 'NoneType' object cannot be converted to 'str'"),
    (lambda: SymKind(), "No constructor defined for SymKind"),
    (lambda: SymKind.Stock(1), "SymKind.Stock() takes 0 positional arguments but 1 was given"),
])
def test_kind_refuses(call, msg):
    with pytest.raises(TypeError) as exc:
        call()
    assert str(exc.value) == msg


def test_kind_has_identity_equality_and_no_attributes():
    assert SymKind.Crypto() != SymKind.Crypto()
    assert SymKind.Crypto() is not SymKind.Crypto()
    with pytest.raises(AttributeError):
        SymKind.Crypto().x = 1


def test_kind_class_docs():
    assert SymKind.__doc__ is None
    assert SymKind.Other.__text_signature__ == "(kind)"
    assert SymKind.from_str.__text_signature__ == "(kind)"
    assert SymKind.Stock.__text_signature__ == "()"
    assert SymKind.__module__ == "builtins"


# ---- Sym: text form -----------------------------------------------------------------------------

@pytest.mark.parametrize("ticker_id, id, kind, text", [
    (None, None, SymKind.Unknown(), 'Sym(ticker_id=None, id=None, kind=Unknown)'),
    ("A", "", SymKind.Forex(), 'Sym(ticker_id=Some("A"), id=Some(""), kind=Forex)'),  # empty is not absent
    ('a"b', "c\\d", SymKind.Crypto(), r'Sym(ticker_id=Some("a\"b"), id=Some("c\\d"), kind=Crypto)'),
    ("t\tr\rn\n0\0", None, SymKind.Stock(), r'Sym(ticker_id=Some("t\tr\rn\n0\0"), id=None, kind=Stock)'),
    ("\x07", None, SymKind.Other('x"y'), r'Sym(ticker_id=Some("\u{7}"), id=None, kind=Other("x\"y"))'),
    ("e\u0301", "日本", SymKind.Other("é"), 'Sym(ticker_id=Some("e\\u{301}"), id=Some("日本"), kind=Other("é"))'),
])
def test_sym_text(ticker_id, id, kind, text):
    s = Sym()
    s.ticker_id, s.id, s.kind = ticker_id, id, kind
    assert repr(s) == text
    assert str(s) == text


def test_sym_text_shows_three_fields_only():
    s = Sym.BTC_USD()
    assert repr(s) == 'Sym(ticker_id=Some("BITSTAMP:BTCUSD"), id=Some("ZELTO__BITSTAMP:BTCUSD"), kind=Crypto)'


# ---- Sym: attributes ----------------------------------------------------------------------------

def test_sym_defaults():
    s = Sym()
    for f in TEXT_FIELDS:
        assert getattr(s, f) is None
    for f in NUMBER_FIELDS:
        assert math.isnan(getattr(s, f))
    assert str(s.kind) == "unknown"


@pytest.mark.parametrize("field", TEXT_FIELDS)
def test_text_attribute_round_trip(field):
    class Sub(str):
        pass

    s = Sym()
    setattr(s, field, "x")
    assert getattr(s, field) == "x"
    setattr(s, field, Sub("sub"))      # a str subclass is stored as plain text
    assert type(getattr(s, field)) is str and getattr(s, field) == "sub"
    setattr(s, field, None)            # None makes the field absent
    assert getattr(s, field) is None


@pytest.mark.parametrize("field", NUMBER_FIELDS)
@pytest.mark.parametrize("value, stored", [
    (1, 1.0),                    # int becomes float
    (True, 1.0),                 # bool is an int
    (2.5, 2.5),
    (float("inf"), math.inf),    # not validated
])
def test_number_attribute_conversion(field, value, stored):
    s = Sym()
    setattr(s, field, value)
    got = getattr(s, field)
    assert type(got) is float and got == stored


def test_number_attribute_takes_float_and_index_protocols():
    s = Sym()
    s.min_tick = Floaty(0.25)
    s.min_qty = Index(3)
    assert (s.min_tick, s.min_qty) == (0.25, 3.0)


@pytest.mark.parametrize("field, value, msg", [
    ("min_tick", None, "argument 'min_tick': must be real number, not NoneType"),   # None is not NaN
    ("min_qty", "1.5", "argument 'min_qty': must be real number, not str"),          # numeric text is refused
    ("currency", 5, "argument 'currency': 'int' object cannot be converted to 'str'"),
    ("id", b"x", "argument 'id': 'bytes' object cannot be converted to 'str'"),
    ("kind", "crypto", "argument 'kind': 'str' object cannot be converted to 'SymKind'"),  # even a kind's text
    ("kind", None, "argument 'kind': 'NoneType' object cannot be converted to 'SymKind'"),
])
def test_setter_refuses_and_keeps_old_value(field, value, msg):
    s = Sym.ETH_USD()
    before = s.to_dict()
    with pytest.raises(TypeError) as exc:
        setattr(s, field, value)
    assert str(exc.value) == msg
    assert repr(s.to_dict()) == repr(before)


def test_text_that_is_not_utf8_raises_the_encoding_error():
    s = Sym()
    s.ticker = "keep"
    with pytest.raises(UnicodeEncodeError):
        s.ticker = "\ud800"
    assert s.ticker == "keep"


@pytest.mark.parametrize("field", TEXT_FIELDS + NUMBER_FIELDS + ["kind"])
def test_delete_refused(field):
    s = Sym.SOL_USD()
    before = repr(s.to_dict())
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(s, field)
    assert repr(s.to_dict()) == before


def test_kind_is_copied_both_ways():
    s = Sym()
    k = SymKind.Forex()
    s.kind = k
    assert str(s.kind) == "forex"
    assert s.kind is not s.kind          # a new object each time
    assert s.kind is not k


def test_sym_refuses_arguments_and_extra_attributes():
    with pytest.raises(TypeError):
        Sym(1)
    with pytest.raises(TypeError):
        Sym(id="x")
    with pytest.raises(AttributeError):
        Sym().extra = 1
    assert Sym() != Sym()                # identity equality


def test_sym_class_docs():
    assert Sym.__doc__ == ""
    assert Sym.__text_signature__ == "()"
    assert Sym.to_dict.__text_signature__ == "($self)"
    assert Sym.from_dict.__text_signature__ == "(dict)"
    assert Sym.BTC_USD.__text_signature__ == "()"


# ---- Sym: dict form, from_dict, presets ---------------------------------------------------------

def test_to_dict_of_default():
    d = Sym().to_dict()
    assert list(d) == DICT_KEYS
    for k in TEXT_FIELDS:
        assert d[k] is None
    assert d["kind"] == "unknown"
    for k in NUMBER_FIELDS:
        assert math.isnan(d[k])


def test_to_dict_of_other_kind_holds_the_bare_text():
    s = Sym()
    s.kind = SymKind.Other('odd "kind"')
    assert s.to_dict()["kind"] == 'odd "kind"'
    assert 'kind=Other("odd \\"kind\\"")' in repr(s)


PRESETS = [
    (Sym.BTC_USD, "ZELTO__BITSTAMP:BTCUSD", "BITSTAMP:BTCUSD", "BITSTAMP", "BTC", "BTCUSD", 1.0, 0.000001, 1.0),
    (Sym.ETH_USD, "ZELTO__BITSTAMP:ETHUSD", "BITSTAMP:ETHUSD", "BITSTAMP", "ETH", "ETHUSD", 0.1, 0.0001, 10.0),
    (Sym.SOL_USD, "ZELTO__BINANCE:SOLUSD", "BINANCE:SOLUSD", "BINANCE", "SOL", "SOLUSD", 0.01, 0.001, 100.0),
    (Sym.DOGE_USD, "ZELTO__BINANCE:DOGEUSD", "BINANCE:DOGEUSD", "BINANCE", "DOGE", "DOGEUSD", 0.0001, 0.001,
     10000.0),
]


@pytest.mark.parametrize("make, id, ticker_id, prefix, base, ticker, min_tick, min_qty, price_scale", PRESETS)
def test_presets(make, id, ticker_id, prefix, base, ticker, min_tick, min_qty, price_scale):
    assert make().to_dict() == {
        "id": id, "ticker_id": ticker_id, "kind": "crypto", "min_tick": min_tick, "min_qty": min_qty,
        "prefix": prefix, "currency": "USD", "base_currency": base, "ticker": ticker, "country": None,
        "price_scale": price_scale, "point_value": 1.0, "metadata": None,
    }
    assert str(make().kind) == "crypto"


@pytest.mark.parametrize("make", [p[0] for p in PRESETS])
def test_each_preset_call_is_fresh(make):
    a = make()
    a.min_tick = 123.0
    a.ticker = None
    b = make()
    assert b is not a
    assert b.min_tick != 123.0 and b.ticker is not None


def test_from_dict_copies_a_sym():
    src = Sym.ETH_USD()
    src.kind = SymKind.Other("perp")
    copy = Sym.from_dict(src)
    assert copy is not src
    assert repr(copy.to_dict()) == repr(src.to_dict())
    copy.min_tick = 5.0
    copy.kind = SymKind.Stock()
    copy.ticker = "X"
    assert src.min_tick == 0.1 and str(src.kind) == "perp" and src.ticker == "ETHUSD"
    assert Sym.from_dict(dict=src).ticker == "ETHUSD"   # by keyword too


@pytest.mark.parametrize("arg, type_name", [
    (Sym().to_dict(), "dict"),     # even a dict with the keys of to_dict
    ({}, "dict"),
    (None, "NoneType"),
    (SymKind.Crypto(), "SymKind"),
])
def test_from_dict_refuses_anything_but_a_sym(arg, type_name):
    with pytest.raises(TypeError) as exc:
        Sym.from_dict(arg)
    assert str(exc.value) == f"'{type_name}' object cannot be converted to 'Sym'"   # the argument is not named


def test_setter_converts_before_it_takes_the_object():
    s = Sym()

    class ReadsBack:
        def __float__(self):
            s.min_qty = 7.0            # the object is still free while the value converts
            return s.min_qty + 1

    s.min_tick = ReadsBack()
    assert (s.min_tick, s.min_qty) == (8.0, 7.0)

// core/sym_py.cpp: the Python classes Sym and SymKind.
/*
    class SymKind:                          # no constructor; never changes
        Stock(), Future(), Option(), Forex(), Crypto(), Unknown() -> SymKind
        Other(kind: str) -> SymKind          # holds exactly that text
        from_str(kind: str) -> SymKind       # the six lowercase names, anything else Other
        str(k) == repr(k) == "crypto"

    class Sym:
        def __init__(self)                   # every text None, numbers NaN, kind Unknown
        id, ticker_id, prefix, currency, base_currency, ticker, country, metadata: str | None
        kind: SymKind                        # a copy each way
        min_tick, min_qty, price_scale, point_value: float
        to_dict() -> dict                    # thirteen keys in field order; kind as its text
        from_dict(dict: Sym) -> Sym          # static; a copy of a Sym, nothing else converts
        BTC_USD(), ETH_USD(), SOL_USD(), DOGE_USD() -> Sym
        str(s) == repr(s) == 'Sym(ticker_id=None, id=None, kind=Unknown)'
*/
#include "core/sym_py.h"

#include <optional>
#include <string>

namespace zelto_core::sym_py {

namespace {

// ---- SymKind ----------------------------------------------------------------------------------

const bind::Param kind_params[] = {{"kind"}};

template <SymKind::Tag T>
bind::Ref kind_named(const bind::Args&) { return to_python(SymKind(T)); }

bind::Ref kind_other(const bind::Args& a) { return to_python(SymKind::other(a.get<std::string>(0))); }
bind::Ref kind_from_str(const bind::Args& a) { return to_python(SymKind::from_str(a.get<std::string_view>(0))); }

bind::Ref kind_text(PySymKind& self) { return bind::from_str(self.value.to_text()); }

using Tag = SymKind::Tag;

const bind::Method kind_methods[] = {
    bind::static_method<&kind_named<Tag::Stock>>("Stock", "()", bind::no_args),
    bind::static_method<&kind_named<Tag::Future>>("Future", "()", bind::no_args),
    bind::static_method<&kind_named<Tag::Option>>("Option", "()", bind::no_args),
    bind::static_method<&kind_named<Tag::Forex>>("Forex", "()", bind::no_args),
    bind::static_method<&kind_named<Tag::Crypto>>("Crypto", "()", bind::no_args),
    bind::static_method<&kind_named<Tag::Unknown>>("Unknown", "()", bind::no_args),
    bind::static_method<&kind_other>("Other", "(kind)", kind_params),
    bind::static_method<&kind_from_str>("from_str", "(kind)", kind_params),
};

const PyType_Slot kind_slots[] = {
    bind::slot<Py_tp_str, bind::Borrow::shared, &kind_text>(),
    bind::slot<Py_tp_repr, bind::Borrow::shared, &kind_text>(),
};

// ---- Sym --------------------------------------------------------------------------------------

using Text = std::optional<std::string>;

bind::Ref from_text(const Text& t) { return t ? bind::from_str(*t) : bind::none(); }

template <Text Sym::*Field>
bind::Ref get_text(PySym& self) { return from_text(self.value.*Field); }
template <Text Sym::*Field>
void set_text(PySym& self, Text t) { self.value.*Field = std::move(t); }
template <double Sym::*Field>
bind::Ref get_number(PySym& self) { return bind::from_f64(self.value.*Field); }
template <double Sym::*Field>
void set_number(PySym& self, double v) { self.value.*Field = v; }

bind::Ref get_kind(PySym& self) { return to_python(self.value.kind); }
void set_kind(PySym& self, SymKind k) { self.value.kind = std::move(k); }

bind::Ref sym_new(const bind::Args&) { return to_python(Sym()); }

bind::Ref sym_text(PySym& self) { return bind::from_str(self.value.text()); }

bind::Ref sym_to_dict(PySym& self, const bind::Args&) {
    const Sym s = self.value;
    bind::Ref dict = bind::check(PyDict_New());
    auto put = [&](const char* key, bind::Ref value) {
        bind::check_status(PyDict_SetItemString(dict.get(), key, value.get()));
    };
    put("id", from_text(s.id));
    put("ticker_id", from_text(s.ticker_id));
    put("kind", bind::from_str(s.kind.to_text()));
    put("min_tick", bind::from_f64(s.min_tick));
    put("min_qty", bind::from_f64(s.min_qty));
    put("prefix", from_text(s.prefix));
    put("currency", from_text(s.currency));
    put("base_currency", from_text(s.base_currency));
    put("ticker", from_text(s.ticker));
    put("country", from_text(s.country));
    put("price_scale", bind::from_f64(s.price_scale));
    put("point_value", bind::from_f64(s.point_value));
    put("metadata", from_text(s.metadata));
    return dict;
}

// No keys are read: only a Sym converts, and the conversion error does not name the argument.
bind::Ref sym_from_dict(const bind::Args& a) { return to_python(bind::FromPy<Sym>::convert(a[0])); }

template <Sym (*Preset)()>
bind::Ref sym_preset(const bind::Args&) { return to_python(Preset()); }

const bind::Param from_dict_params[] = {{"dict"}};

const bind::Method sym_methods[] = {
    bind::method<&sym_to_dict>("to_dict", "($self)", bind::Borrow::shared, bind::no_args),
    bind::static_method<&sym_from_dict>("from_dict", "(dict)", from_dict_params),
    bind::static_method<&sym_preset<&Sym::btc_usd>>("BTC_USD", "()", bind::no_args),
    bind::static_method<&sym_preset<&Sym::eth_usd>>("ETH_USD", "()", bind::no_args),
    bind::static_method<&sym_preset<&Sym::sol_usd>>("SOL_USD", "()", bind::no_args),
    bind::static_method<&sym_preset<&Sym::doge_usd>>("DOGE_USD", "()", bind::no_args),
};

const bind::Getter sym_getters[] = {
    bind::property<&get_text<&Sym::id>, &set_text<&Sym::id>>("id"),
    bind::property<&get_text<&Sym::ticker_id>, &set_text<&Sym::ticker_id>>("ticker_id"),
    bind::property<&get_kind, &set_kind>("kind"),
    bind::property<&get_number<&Sym::min_tick>, &set_number<&Sym::min_tick>>("min_tick"),
    bind::property<&get_number<&Sym::min_qty>, &set_number<&Sym::min_qty>>("min_qty"),
    bind::property<&get_text<&Sym::prefix>, &set_text<&Sym::prefix>>("prefix"),
    bind::property<&get_text<&Sym::currency>, &set_text<&Sym::currency>>("currency"),
    bind::property<&get_text<&Sym::base_currency>, &set_text<&Sym::base_currency>>("base_currency"),
    bind::property<&get_text<&Sym::ticker>, &set_text<&Sym::ticker>>("ticker"),
    bind::property<&get_text<&Sym::country>, &set_text<&Sym::country>>("country"),
    bind::property<&get_number<&Sym::price_scale>, &set_number<&Sym::price_scale>>("price_scale"),
    bind::property<&get_number<&Sym::point_value>, &set_number<&Sym::point_value>>("point_value"),
    bind::property<&get_text<&Sym::metadata>, &set_text<&Sym::metadata>>("metadata"),
};

const PyType_Slot sym_slots[] = {
    bind::slot<Py_tp_str, bind::Borrow::shared, &sym_text>(),
    bind::slot<Py_tp_repr, bind::Borrow::shared, &sym_text>(),
};

const bind::Ctor sym_ctor = bind::ctor<&sym_new, PySym::def>(bind::no_args);

}  // namespace

const bind::ClassDef PySymKind::def = {.name = "SymKind", .methods = kind_methods, .slots = kind_slots};

const bind::ClassDef PySym::def = {
    .name = "Sym",
    .text_signature = "()",
    .ctor = &sym_ctor,
    .methods = sym_methods,
    .getters = sym_getters,
    .slots = sym_slots,
};

}  // namespace zelto_core::sym_py

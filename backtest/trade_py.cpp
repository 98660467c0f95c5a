// backtest/trade_py.cpp: the Python classes Trade, TradeEvent and TradeDirection.
/*
    class Trade:                                   # no constructor; a snapshot of one lot
        size: float; pnl: float
        entry, exit: TradeEvent | None             # a new object at every access
        direction: TradeDirection                  # Long for size >= 0
        is_active: bool; is_closed: bool
        to_dict() -> {"size", "pnl", "entry", "exit"}

    class TradeEvent:                              # no constructor; a snapshot of one fill
        id: str | None; order_bar_index: int; fill_bar_index: int; price: float; comment: str | None
        to_dict() -> {"id", "order_bar_index", "fill_bar_index", "price", "comment"}

    class TradeDirection:                          # no constructor; unhashable
        Long, Short                                # class attributes; int() gives 1 and -1
        == and != by value with a TradeDirection or anything with __index__; no ordering
        repr() == str() == "TradeDirection.Long"
*/
#include "backtest/trade_py.h"

#include <cstdint>

#include "bind/dict.h"

namespace zelto_core::trade_py {

namespace {

using bind::Ref;

Ref event_dict(const TradeEvent& e) {
    return bind::DictBuilder()
        .set("id", e.id).set("order_bar_index", e.order_bar_index).set("fill_bar_index", e.fill_bar_index)
        .set("price", e.price).set("comment", e.comment)
        .build();
}

Ref opt_event_dict(const std::optional<TradeEvent>& e) { return e ? event_dict(*e) : bind::none(); }

// ---- Trade ------------------------------------------------------------------------------------

TradeDirection trade_direction(const PyTrade& self) { return self.value.direction(); }
bool trade_is_active(const PyTrade& self) { return self.value.is_active(); }
bool trade_is_closed(const PyTrade& self) { return self.value.is_closed(); }

Ref trade_to_dict(const PyTrade& self) {
    const Trade& t = self.value;
    return bind::DictBuilder()
        .set("size", t.size).set("pnl", t.pnl).set("entry", opt_event_dict(t.entry)).set("exit", opt_event_dict(t.exit))
        .build();
}

const bind::Method trade_methods[] = {bind::method<&trade_to_dict>("to_dict", bind::Borrow::shared)};

const bind::Getter trade_getters[] = {
    bind::readonly<PyTrade, &Trade::size>("size",
                                          "the direction and the number of contracts traded in the closed trade. If "
                                          "the value is > 0, the market position was long. If the value is < 0, the "
                                          "market position was short."),
    bind::readonly<PyTrade, &Trade::entry>("entry"),
    bind::readonly<PyTrade, &Trade::exit>("exit"),
    bind::readonly<PyTrade, &Trade::pnl>("pnl"),
    bind::getter<&trade_direction>("direction"),
    bind::getter<&trade_is_active>("is_active"),
    bind::getter<&trade_is_closed>("is_closed"),
};

// ---- TradeEvent -------------------------------------------------------------------------------

Ref event_to_dict(const PyTradeEvent& self) { return event_dict(self.value); }

const bind::Method event_methods[] = {bind::method<&event_to_dict>("to_dict", bind::Borrow::shared)};

const bind::Getter event_getters[] = {
    bind::readonly<PyTradeEvent, &TradeEvent::id>("id"),
    bind::readonly<PyTradeEvent, &TradeEvent::order_bar_index>("order_bar_index"),
    bind::readonly<PyTradeEvent, &TradeEvent::fill_bar_index>("fill_bar_index"),
    bind::readonly<PyTradeEvent, &TradeEvent::price>("price"),
    bind::readonly<PyTradeEvent, &TradeEvent::comment>("comment"),
};

// ---- TradeDirection ---------------------------------------------------------------------------

int64_t direction_value(TradeDirection d) { return static_cast<int64_t>(d); }

Ref direction_text(const PyTradeDirection& self) {
    return bind::from_str(self.value == TradeDirection::Long ? "TradeDirection.Long" : "TradeDirection.Short");
}

Ref direction_int(const PyTradeDirection& self) { return bind::from_i64(direction_value(self.value)); }

/* == and != by value, with another member or with anything that converts to an int; everything
   else, ordering included, is NotImplemented so that Python's fallback applies. */
PyObject* direction_compare(PyObject* self, PyObject* other, int op) noexcept {
    return bind::guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        if (op != Py_EQ && op != Py_NE) return Py_NewRef(Py_NotImplemented);
        const int64_t mine = direction_value(reinterpret_cast<PyTradeDirection*>(self)->value);
        if (bind::is_instance<PyTradeDirection>(other)) {
            const bool equal = mine == direction_value(reinterpret_cast<PyTradeDirection*>(other)->value);
            return Py_NewRef(equal == (op == Py_EQ) ? Py_True : Py_False);
        }
        if (!PyIndex_Check(other)) return Py_NewRef(Py_NotImplemented);
        Ref theirs = bind::check(PyNumber_Index(other));
        Ref value = bind::from_i64(mine);
        return bind::check(PyObject_RichCompare(value.get(), theirs.get(), op)).release();
    });
}

const PyType_Slot direction_slots[] = {
    bind::slot<Py_tp_repr, bind::Borrow::shared, &direction_text>(),
    bind::slot<Py_tp_str, bind::Borrow::shared, &direction_text>(),
    bind::slot<Py_nb_int, bind::Borrow::shared, &direction_int>(),
    {Py_tp_richcompare, reinterpret_cast<void*>(&direction_compare)},
    {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)},
};

}  // namespace

void add_direction_members() {
    auto* type = reinterpret_cast<PyObject*>(bind::type_of<PyTradeDirection>());
    bind::check_status(PyObject_SetAttrString(type, "Long", bind::make<PyTradeDirection>(TradeDirection::Long).get()));
    bind::check_status(PyObject_SetAttrString(type, "Short", bind::make<PyTradeDirection>(TradeDirection::Short).get()));
}

const bind::ClassDef PyTrade::def = {.name = "Trade", .methods = trade_methods, .getters = trade_getters};
const bind::ClassDef PyTradeEvent::def = {.name = "TradeEvent", .methods = event_methods, .getters = event_getters};
const bind::ClassDef PyTradeDirection::def = {.name = "TradeDirection", .slots = direction_slots};

}  // namespace zelto_core::trade_py

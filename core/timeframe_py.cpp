// core/timeframe_py.cpp: the Python class Timeframe.
/*
    class Timeframe:                       # no constructor; immutable
        Days(value) -> Timeframe           # and Years ... Ranges, Unknown(), from_str, from_duration
        days -> int | None                 # the count when of that kind; unknown -> bool
        duration -> timedelta              # ValueError "Invalid timeframe" for Ticks, Ranges, Unknown
        str(tf) -> "1D";  repr(tf) -> "Days(1)"
*/
#include "core/timeframe_py.h"

#include "core/calendar_py.h"

namespace zelto_core::timeframe_py {

namespace {

using Kind = Timeframe::Kind;

// The count is taken as given; nothing rejects 0.
template <Kind K>
Timeframe of_kind(uint64_t value) { return {K, value}; }

// Zero or negative whole seconds, e.g. timedelta(milliseconds=500), raise ValueError "Invalid
// duration" here instead of returning None.
Timeframe from_duration(TimeSpan duration) {
    const auto tf = Timeframe::from_duration(duration);
    if (!tf) bind::raise(PyExc_ValueError, "Invalid duration");
    return *tf;
}

// None whenever the kind differs: Days(3).hours is None, not 72.
template <Kind K>
std::optional<uint64_t> count(const PyTimeframe& self) {
    if (self.value.kind != K) return std::nullopt;
    return self.value.count;
}

bool is_unknown(const PyTimeframe& self) { return self.value.kind == Kind::Unknown; }

// Years(1).duration is 365 days and Months(1) is 30 days; a count too large for a span fails with
// FatalError from to_duration, not with this ValueError.
TimeSpan duration(const PyTimeframe& self) {
    const auto span = self.value.to_duration();
    if (!span) bind::raise(PyExc_ValueError, "Invalid timeframe");
    return *span;
}

std::string to_text(const PyTimeframe& self) { return self.value.to_text(); }
std::string debug_text(const PyTimeframe& self) { return self.value.debug_text(); }

const bind::Method tf_methods[] = {
    bind::static_method<&of_kind<Kind::Years>>("Years", "value"),
    bind::static_method<&of_kind<Kind::Months>>("Months", "value"),
    bind::static_method<&of_kind<Kind::Weeks>>("Weeks", "value"),
    bind::static_method<&of_kind<Kind::Days>>("Days", "value"),
    bind::static_method<&of_kind<Kind::Hours>>("Hours", "value"),
    bind::static_method<&of_kind<Kind::Minutes>>("Minutes", "value"),
    bind::static_method<&of_kind<Kind::Seconds>>("Seconds", "value"),
    bind::static_method<&of_kind<Kind::Ticks>>("Ticks", "value"),
    bind::static_method<&of_kind<Kind::Ranges>>("Ranges", "value"),
    bind::static_method<&Timeframe::unknown>("Unknown"),
    bind::static_method<&Timeframe::from_str>("from_str", "timeframe"),
    bind::static_method<&from_duration>("from_duration", "duration"),
};

// Only getters are bound, so no attribute can be assigned.
const bind::Getter tf_getters[] = {
    bind::getter<&count<Kind::Years>>("years"),     bind::getter<&count<Kind::Months>>("months"),
    bind::getter<&count<Kind::Weeks>>("weeks"),     bind::getter<&count<Kind::Days>>("days"),
    bind::getter<&count<Kind::Hours>>("hours"),     bind::getter<&count<Kind::Minutes>>("minutes"),
    bind::getter<&count<Kind::Seconds>>("seconds"), bind::getter<&count<Kind::Ticks>>("ticks"),
    bind::getter<&count<Kind::Ranges>>("ranges"),   bind::getter<&is_unknown>("unknown"),
    bind::getter<&duration>("duration"),
};

// str gives the short form "15m", repr the debug form "Minutes(15)".
const PyType_Slot tf_slots[] = {
    bind::slot<Py_tp_str, bind::Borrow::shared, &to_text>(),
    bind::slot<Py_tp_repr, bind::Borrow::shared, &debug_text>(),
};

}  // namespace

// No ctor is set, so instances come only from the static methods.
const bind::ClassDef PyTimeframe::def = {
    .name = "Timeframe", .methods = tf_methods, .getters = tf_getters, .slots = tf_slots};

}  // namespace zelto_core::timeframe_py

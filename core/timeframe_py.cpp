// core/timeframe_py.cpp: the Python class Timeframe.
/*
    class Timeframe:                       # no constructor; immutable
        Days(value) -> Timeframe           # and Years ... Ranges, Unknown(), from_str, from_duration
        days -> int | None                 # the count when of that kind; unknown -> bool
        duration -> timedelta              # ValueError "Invalid timeframe" for Ticks, Ranges, Unknown
        str(tf) -> "1D";  repr(tf) -> "Days(1)"
*/
#include "core/timeframe_py.h"

namespace zelto_core::timeframe_py {

namespace {

using Kind = Timeframe::Kind;

const bind::Param value_params[] = {{"value"}};
const bind::Param timeframe_params[] = {{"timeframe"}};
const bind::Param duration_params[] = {{"duration"}};

bind::Ref wrap(Timeframe tf) { return bind::make<PyTimeframe>(tf); }

template <Kind K>
bind::Ref tf_of_kind(const bind::Args& a) {
    return wrap({K, a.get<uint64_t>(0)});
}

bind::Ref tf_unknown(const bind::Args&) { return wrap(Timeframe::unknown()); }

bind::Ref tf_from_str(const bind::Args& a) {
    return wrap(Timeframe::from_str(a.get<std::string_view>(0)));
}

bind::Ref tf_from_duration(const bind::Args& a) {
    const auto tf = Timeframe::from_duration(a.get<TimeSpan>(0));
    if (!tf) bind::raise(PyExc_ValueError, "Invalid duration");
    return wrap(*tf);
}

template <Kind K>
bind::Ref tf_count(PyTimeframe& self) {
    return self.value.kind == K ? bind::from_u64(self.value.count) : bind::none();
}

bind::Ref tf_is_unknown(PyTimeframe& self) { return bind::from_bool(self.value.kind == Kind::Unknown); }

bind::Ref tf_duration(PyTimeframe& self) {
    const auto span = self.value.to_duration();
    if (!span) bind::raise(PyExc_ValueError, "Invalid timeframe");
    return bind::from_timespan(*span);
}

bind::Ref tf_str(PyTimeframe& self) { return bind::from_str(self.value.display_text()); }
bind::Ref tf_repr(PyTimeframe& self) { return bind::from_str(self.value.debug_text()); }

const bind::Method tf_methods[] = {
    bind::static_method<&tf_of_kind<Kind::Years>>("Years", "(value)", value_params),
    bind::static_method<&tf_of_kind<Kind::Months>>("Months", "(value)", value_params),
    bind::static_method<&tf_of_kind<Kind::Weeks>>("Weeks", "(value)", value_params),
    bind::static_method<&tf_of_kind<Kind::Days>>("Days", "(value)", value_params),
    bind::static_method<&tf_of_kind<Kind::Hours>>("Hours", "(value)", value_params),
    bind::static_method<&tf_of_kind<Kind::Minutes>>("Minutes", "(value)", value_params),
    bind::static_method<&tf_of_kind<Kind::Seconds>>("Seconds", "(value)", value_params),
    bind::static_method<&tf_of_kind<Kind::Ticks>>("Ticks", "(value)", value_params),
    bind::static_method<&tf_of_kind<Kind::Ranges>>("Ranges", "(value)", value_params),
    bind::static_method<&tf_unknown>("Unknown", "()", bind::no_args),
    bind::static_method<&tf_from_str>("from_str", "(timeframe)", timeframe_params),
    bind::static_method<&tf_from_duration>("from_duration", "(duration)", duration_params),
};

const bind::Getter tf_getters[] = {
    bind::getter<&tf_count<Kind::Years>>("years"),     bind::getter<&tf_count<Kind::Months>>("months"),
    bind::getter<&tf_count<Kind::Weeks>>("weeks"),     bind::getter<&tf_count<Kind::Days>>("days"),
    bind::getter<&tf_count<Kind::Hours>>("hours"),     bind::getter<&tf_count<Kind::Minutes>>("minutes"),
    bind::getter<&tf_count<Kind::Seconds>>("seconds"), bind::getter<&tf_count<Kind::Ticks>>("ticks"),
    bind::getter<&tf_count<Kind::Ranges>>("ranges"),   bind::getter<&tf_is_unknown>("unknown"),
    bind::getter<&tf_duration>("duration"),
};

const PyType_Slot tf_slots[] = {
    bind::slot<Py_tp_str, bind::Borrow::shared, &tf_str>(),
    bind::slot<Py_tp_repr, bind::Borrow::shared, &tf_repr>(),
};

}  // namespace

const bind::ClassDef PyTimeframe::def = {
    .name = "Timeframe", .methods = tf_methods, .getters = tf_getters, .slots = tf_slots};

}  // namespace zelto_core::timeframe_py

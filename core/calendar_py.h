// core/calendar_py.h: date-times and time spans to and from Python's datetime and timedelta.
#pragma once

#include "bind/type.h"
#include "core/calendar.h"

namespace zelto_core::calendar_py {

/* Python -> C++: each throws bind::PyErrSet with the error to raise (TypeError for another type,
   ValueError for fields out of range or a zone other than UTC). */

DateTime to_datetime(PyObject* o);     ///< a datetime.datetime whose tzinfo equals UTC
OptTime to_opt_datetime(PyObject* o);  ///< None or a datetime.datetime in UTC
TimeSpan to_timespan(PyObject* o);     ///< a datetime.timedelta

/* C++ -> Python: each returns a new reference or throws bind::PyErrSet. */

bind::Ref from_datetime(const DateTime& t);      ///< cut (not rounded) to microseconds, tzinfo UTC
bind::Ref from_opt_datetime(const OptTime& t);  ///< None when absent
bind::Ref from_timespan(TimeSpan span);         ///< timedelta(days, seconds, microseconds)

/// datetime.timezone.utc (borrowed; kept for the process).
PyObject* utc_timezone();

}  // namespace zelto_core::calendar_py

namespace bind {
template <> struct FromPy<zelto_core::DateTime> {
    static zelto_core::DateTime convert(PyObject* o) { return zelto_core::calendar_py::to_datetime(o); }
};
template <> struct FromPy<zelto_core::TimeSpan> {
    static zelto_core::TimeSpan convert(PyObject* o) { return zelto_core::calendar_py::to_timespan(o); }
};
template <> struct ToPy<zelto_core::DateTime> {
    static Ref convert(const zelto_core::DateTime& t) { return zelto_core::calendar_py::from_datetime(t); }
};
template <> struct ToPy<zelto_core::TimeSpan> {
    static Ref convert(zelto_core::TimeSpan span) { return zelto_core::calendar_py::from_timespan(span); }
};
}  // namespace bind

// core/calendar_py.cpp: the datetime and timedelta conversions, through the Python objects.
#include "core/calendar_py.h"

#include "bind/once.h"

namespace zelto_core::calendar_py {

using bind::check;
using bind::PyErrSet;
using bind::raise;
using bind::raise_cannot_convert;
using bind::Ref;

namespace {

/* The limited API has no datetime C API: the classes and attribute names are looked up once and
   the values go through the Python objects. */
struct DateTimeApi {
    Ref datetime;
    Ref timedelta;
    Ref utc;
    Ref tzinfo;
    Ref fields[7];  // year, month, day, hour, minute, second, microsecond
    Ref days;
    Ref seconds;
    Ref microseconds;
};

const DateTimeApi& datetime_api() {
    static bind::Once<DateTimeApi> api;  // kept for the process; the import may let another thread in
    return api.get_or_init([] {
        Ref mod = check(PyImport_ImportModule("datetime"));
        Ref timezone = check(PyObject_GetAttrString(mod.get(), "timezone"));
        auto intern = [](const char* s) { return check(PyUnicode_InternFromString(s)); };
        return DateTimeApi{
            check(PyObject_GetAttrString(mod.get(), "datetime")),
            check(PyObject_GetAttrString(mod.get(), "timedelta")),
            check(PyObject_GetAttrString(timezone.get(), "utc")),
            intern("tzinfo"),
            {intern("year"), intern("month"), intern("day"), intern("hour"), intern("minute"), intern("second"),
             intern("microsecond")},
            intern("days"),
            intern("seconds"),
            intern("microseconds"),
        };
    });
}

long long long_attr(PyObject* o, PyObject* name) {
    Ref v = check(PyObject_GetAttr(o, name));
    const long long x = PyLong_AsLongLong(v.get());
    if (x == -1 && PyErr_Occurred()) throw PyErrSet{};
    return x;
}

}  // namespace

PyObject* utc_timezone() { return datetime_api().utc.get(); }

DateTime to_datetime(PyObject* o) {
    const DateTimeApi& api = datetime_api();
    const int is = PyObject_IsInstance(o, api.datetime.get());
    if (is < 0) throw PyErrSet{};
    if (!is) raise_cannot_convert(o, "datetime");
    Ref tz = check(PyObject_GetAttr(o, api.tzinfo.get()));
    if (tz.get() == Py_None) raise(PyExc_TypeError, "expected a datetime with non-None tzinfo");
    const int utc = PyObject_RichCompareBool(tz.get(), api.utc.get(), Py_EQ);
    if (utc < 0) throw PyErrSet{};
    if (!utc) raise(PyExc_ValueError, "expected datetime.timezone.utc");
    long long f[7];
    for (int i = 0; i < 7; ++i) f[i] = long_attr(o, api.fields[i].get());
    // A subclass may answer anything for a field: refuse what would wrap when narrowed below.
    for (int i = 1; i < 7; ++i)
        if (f[i] < 0 || f[i] > 999'999) raise(PyExc_ValueError, "datetime fields out of range");
    auto t = DateTime::from_civil(f[0], static_cast<unsigned>(f[1]), static_cast<unsigned>(f[2]),
                                              static_cast<unsigned>(f[3]), static_cast<unsigned>(f[4]),
                                              static_cast<unsigned>(f[5]), static_cast<uint32_t>(f[6] * 1000));
    if (!t) raise(PyExc_ValueError, "datetime fields out of range");
    return *t;
}

OptTime to_opt_datetime(PyObject* o) {
    if (o == Py_None) return std::nullopt;
    return to_datetime(o);
}

TimeSpan to_timespan(PyObject* o) {
    const DateTimeApi& api = datetime_api();
    const int is = PyObject_IsInstance(o, api.timedelta.get());
    if (is < 0) throw PyErrSet{};
    if (!is) raise_cannot_convert(o, "timedelta");
    const long long days = long_attr(o, api.days.get()), secs = long_attr(o, api.seconds.get()),
                    micros = long_attr(o, api.microseconds.get());
    // A timedelta's own fields always lie in these ranges, and then so does the span; a subclass
    // may answer anything.
    if (days < -999'999'999 || days > 999'999'999 || secs < 0 || secs >= 86'400 || micros < 0 || micros > 999'999)
        raise(PyExc_ValueError, "timedelta fields out of range");
    return *TimeSpan::make(days * 86'400 + secs, micros * 1000);
}

namespace {

/// type(*ints, tail): a positional call without keywords, cheaper than keyword arguments.
template <size_t N>
Ref call_with_longs(PyObject* type, const long long (&ints)[N], PyObject* tail) {
    Ref args = check(PyTuple_New(static_cast<Py_ssize_t>(N + (tail ? 1 : 0))));
    for (size_t i = 0; i < N; ++i) {
        PyObject* v = PyLong_FromLongLong(ints[i]);
        if (!v) throw PyErrSet{};
        PyTuple_SetItem(args.get(), static_cast<Py_ssize_t>(i), v);  // steals
    }
    if (tail) PyTuple_SetItem(args.get(), static_cast<Py_ssize_t>(N), Py_NewRef(tail));
    return check(PyObject_Call(type, args.get(), nullptr));
}

}  // namespace

Ref from_datetime(const DateTime& t) {
    const DateTimeApi& api = datetime_api();
    // Cut, not rounded: the nanoseconds below a microsecond are dropped.
    const int32_t year = t.year();
    const uint32_t micro = t.nanosecond() / 1000;
    if (year < 1 || year > 9999) {  // datetime() reports the year it cannot hold
        const long long f[7] = {year, t.month(), t.day(), t.hour(), t.minute(), t.second(), micro};
        return call_with_longs(api.datetime.get(), f, api.utc.get());
    }
    /* datetime(state, tzinfo) with the 10-byte state of the pickle format (which every datetime
       implementation must read back) skips parsing seven arguments: about three times faster. */
    const unsigned char state[10] = {
        static_cast<unsigned char>(year >> 8), static_cast<unsigned char>(year & 0xff),
        static_cast<unsigned char>(t.month()), static_cast<unsigned char>(t.day()),
        static_cast<unsigned char>(t.hour()),  static_cast<unsigned char>(t.minute()),
        static_cast<unsigned char>(t.second()), static_cast<unsigned char>(micro >> 16),
        static_cast<unsigned char>((micro >> 8) & 0xff), static_cast<unsigned char>(micro & 0xff)};
    Ref bytes = check(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(state), sizeof state));
    Ref args = check(PyTuple_Pack(2, bytes.get(), api.utc.get()));
    return check(PyObject_Call(api.datetime.get(), args.get(), nullptr));
}

Ref from_opt_datetime(const OptTime& t) { return t ? from_datetime(*t) : bind::none(); }

Ref from_timespan(TimeSpan span) {
    const int64_t s = span.floor_secs();
    const int64_t days = s / 86'400 - (s % 86'400 < 0);
    const long long f[3] = {days, s - days * 86'400, span.subsec_nanos() / 1000};
    return call_with_longs(datetime_api().timedelta.get(), f, nullptr);
}

}  // namespace zelto_core::calendar_py

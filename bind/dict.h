// bind/dict.h: DictBuilder, a new dict filled key by key with values converted as results are.
#pragma once

#include <utility>

#include "bind/type.h"

namespace bind {

/// A new dict, filled in insertion order:
///     return bind::DictBuilder().set("price", e.price).set("entry", entry_dict(t)).build();
/// Each value converts by ToPy (a Ref passes as it is) and is stored before the next one converts;
/// the first failure throws PyErrSet, and the dict is dropped.
class DictBuilder {
public:
    DictBuilder() : dict_(check(PyDict_New())) {}

    template <class V>
    DictBuilder& set(const char* key, V&& value) {
        Ref item = to_python(std::forward<V>(value));
        check_status(PyDict_SetItemString(dict_.get(), key, item.get()));
        return *this;
    }
    /// The dict as filled so far.
    Ref build() { return std::move(dict_); }

private:
    Ref dict_;
};

}  // namespace bind

// backtest/trade_py.h: the Python classes Trade, TradeEvent and TradeDirection.
#pragma once

#include "backtest/trade.h"
#include "bind/type.h"

namespace zelto_core::trade_py {

struct PyTrade : bind::Header {
    Trade value;  ///< a snapshot; never changed
    static const bind::ClassDef def;
};

struct PyTradeEvent : bind::Header {
    TradeEvent value;  ///< a snapshot; never changed
    static const bind::ClassDef def;
};

struct PyTradeDirection : bind::Header {
    TradeDirection value;
    static const bind::ClassDef def;
};

/// Sets the class attributes TradeDirection.Long and TradeDirection.Short; once, when the module is made.
void add_direction_members();

}  // namespace zelto_core::trade_py

namespace bind {
/// Results of these types are new objects holding copies.
template <> struct ToPy<zelto_core::Trade> : ByValue<zelto_core::trade_py::PyTrade> {};
template <> struct ToPy<zelto_core::TradeEvent> : ByValue<zelto_core::trade_py::PyTradeEvent> {};
template <> struct ToPy<zelto_core::TradeDirection> : ByValue<zelto_core::trade_py::PyTradeDirection> {};
}  // namespace bind

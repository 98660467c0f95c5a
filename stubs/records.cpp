// stubs/records.cpp: the type-stub records of the module zelto_core and their registrations.
/*
    Every registration of the library lives in this one file, so the order of this file is the
    order in which the nodes are pushed (the initialisers of one file run top to bottom); each
    list then holds its records newest first. The file is built into the shared library itself,
    not the static core library, where an object file that nothing refers to would be dropped.

    The records describe the surface as stub generators expect it, which is not the module's
    surface in every detail: some functions and Ohlcv methods described here are not offered,
    and attribute setters appear as py_set_<field> methods.
*/
#include "stubs/registry.h"

namespace zelto_core {

namespace {

namespace ty = stub_type;

// Descriptors used below, by their type text.
constexpr StubTypeFn f64 = &ty::floating;
constexpr StubTypeFn i64 = &ty::integer;
constexpr StubTypeFn boolean = &ty::boolean;
constexpr StubTypeFn str = &ty::text;
constexpr StubTypeFn nothing = &ty::none;
constexpr StubTypeFn any = &ty::any;
constexpr StubTypeFn datetime = &ty::datetime;
constexpr StubTypeFn timedelta = &ty::timedelta;
constexpr StubTypeFn opt_int = &ty::optional<i64>;
constexpr StubTypeFn opt_str = &ty::optional<str>;
constexpr StubTypeFn opt_float = &ty::optional<f64>;
constexpr StubTypeFn opt_datetime = &ty::optional<datetime>;
constexpr StubTypeFn seq_float = &ty::sequence<f64>;
constexpr StubTypeFn list_float = &ty::list<f64>;

constexpr StubArg arg(StubStr name, StubTypeFn type) { return {name, type}; }
constexpr StubArg arg(StubStr name, StubTypeFn type, StubDefault& cell) {
    return {name, type, StubArgForm::with_default, &cell};
}

/// A method without a static flag: an instance method whose arguments leave out the instance.
constexpr StubMethod method(StubStr name, StubSeq<StubArg> args, StubTypeFn result) {
    return {.name = name, .args = args, .result = result};
}
constexpr StubMethod method(StubStr name, StubTypeFn result) { return method(name, {}, result); }
constexpr StubMethod static_method(StubStr name, StubSeq<StubArg> args, StubTypeFn result) {
    return {.name = name, .args = args, .result = result, .is_static = true};
}
constexpr StubMethod static_method(StubStr name, StubTypeFn result) { return static_method(name, {}, result); }

// One tag type per class: its stub_type_id<> is the identity shared by class and method set.
struct BacktestSummaryTag;
struct BacktestTag;
struct TimeframeTag;
struct OhlcvBarTag;
struct SignalTag;
struct TradeTag;
struct TradeEventTag;
struct TradeDirectionTag;
struct CtxSkipTag;
struct CtxTag;
struct SymTag;
struct SymKindTag;
struct OhlcvTag;

// ---- function records 1 to 30 -------------------------------------------------------------------

constexpr StubArg order_size_for_equity_pct_args[] = {arg("equity_pct", f64),       arg("equity", f64),
                                                  arg("current_position", f64), arg("instrument_price", f64),
                                                  arg("point_value", f64),      arg("exchange_rate", f64)};
constexpr StubFunctionRecord order_size_for_equity_pct_fn{"order_size_for_equity_pct", order_size_for_equity_pct_args, f64};
constinit StubNode order_size_for_equity_pct_node = stub_node(order_size_for_equity_pct_fn);
const StubRegistrar order_size_for_equity_pct_reg{order_size_for_equity_pct_node};

constexpr StubArg order_size_args[] = {arg("equity_pct", f64), arg("equity", f64), arg("exchange_rate", f64),
                                   arg("instrument_price", f64), arg("point_value", f64)};
constexpr StubFunctionRecord order_size_fn{"order_size", order_size_args, f64};
constinit StubNode order_size_node = stub_node(order_size_fn);
const StubRegistrar order_size_reg{order_size_node};

constexpr StubArg validate_contracts_args[] = {arg("size", f64), arg("min_qty", f64)};
constexpr StubFunctionRecord validate_contracts_fn{"validate_contracts", validate_contracts_args, boolean};
constinit StubNode validate_contracts_node = stub_node(validate_contracts_fn);
const StubRegistrar validate_contracts_reg{validate_contracts_node};

constexpr StubArg round_contracts_args[] = {arg("size", f64), arg("min_qty", f64), arg("price_scale", f64)};
constexpr StubFunctionRecord round_contracts_fn{"round_contracts", round_contracts_args, f64};
constinit StubNode round_contracts_node = stub_node(round_contracts_fn);
const StubRegistrar round_contracts_reg{round_contracts_node};

constexpr StubArg round_to_min_tick_args[] = {arg("value", f64), arg("min_tick", f64)};
constexpr StubFunctionRecord round_to_min_tick_fn{"round_to_min_tick", round_to_min_tick_args, f64};
constinit StubNode round_to_min_tick_node = stub_node(round_to_min_tick_fn);
const StubRegistrar round_to_min_tick_reg{round_to_min_tick_node};

constexpr StubArg f1_args[] = {arg("precision", f64), arg("recall", f64)};
constexpr StubFunctionRecord f1_fn{"f1", f1_args, f64};
constinit StubNode f1_node = stub_node(f1_fn);
const StubRegistrar f1_reg{f1_node};

constexpr StubArg recall_args[] = {arg("tp_count", f64), arg("fn_count", f64)};
constexpr StubFunctionRecord recall_fn{"recall", recall_args, f64};
constinit StubNode recall_node = stub_node(recall_fn);
const StubRegistrar recall_reg{recall_node};

constexpr StubArg precision_args[] = {arg("tp_count", f64), arg("fp_count", f64)};
constexpr StubFunctionRecord precision_fn{"precision", precision_args, f64};
constinit StubNode precision_node = stub_node(precision_fn);
const StubRegistrar precision_reg{precision_node};

constexpr StubArg accuracy_args[] = {arg("tp_count", f64), arg("fp_count", f64), arg("fn_count", f64),
                                 arg("tn_count", f64)};
constexpr StubFunctionRecord accuracy_fn{"accuracy", accuracy_args, f64};
constinit StubNode accuracy_node = stub_node(accuracy_fn);
const StubRegistrar accuracy_reg{accuracy_node};

constexpr StubArg short_net_profit_pct_args[] = {arg("short_net_profit", f64), arg("initial_capital", f64)};
constexpr StubFunctionRecord short_net_profit_pct_fn{"short_net_profit_pct", short_net_profit_pct_args, f64};
constinit StubNode short_net_profit_pct_node = stub_node(short_net_profit_pct_fn);
const StubRegistrar short_net_profit_pct_reg{short_net_profit_pct_node};

constexpr StubArg long_net_profit_pct_args[] = {arg("long_net_profit", f64), arg("initial_capital", f64)};
constexpr StubFunctionRecord long_net_profit_pct_fn{"long_net_profit_pct", long_net_profit_pct_args, f64};
constinit StubNode long_net_profit_pct_node = stub_node(long_net_profit_pct_fn);
const StubRegistrar long_net_profit_pct_reg{long_net_profit_pct_node};

constexpr StubArg gross_loss_pct_args[] = {arg("gross_loss", f64), arg("initial_capital", f64)};
constexpr StubFunctionRecord gross_loss_pct_fn{"gross_loss_pct", gross_loss_pct_args, f64};
constinit StubNode gross_loss_pct_node = stub_node(gross_loss_pct_fn);
const StubRegistrar gross_loss_pct_reg{gross_loss_pct_node};

constexpr StubArg gross_profit_pct_args[] = {arg("gross_profit", f64), arg("initial_capital", f64)};
constexpr StubFunctionRecord gross_profit_pct_fn{"gross_profit_pct", gross_profit_pct_args, f64};
constinit StubNode gross_profit_pct_node = stub_node(gross_profit_pct_fn);
const StubRegistrar gross_profit_pct_reg{gross_profit_pct_node};

constexpr StubArg net_profit_pct_args[] = {arg("net_profit", f64), arg("initial_capital", f64)};
constexpr StubFunctionRecord net_profit_pct_fn{"net_profit_pct", net_profit_pct_args, f64};
constinit StubNode net_profit_pct_node = stub_node(net_profit_pct_fn);
const StubRegistrar net_profit_pct_reg{net_profit_pct_node};

constexpr StubArg omega_ratio_from_returns_args[] = {arg("returns", seq_float), arg("risk_free_rate", f64)};
constexpr StubFunctionRecord omega_ratio_from_returns_fn{"omega_ratio_from_returns", omega_ratio_from_returns_args, f64};
constinit StubNode omega_ratio_from_returns_node = stub_node(omega_ratio_from_returns_fn);
const StubRegistrar omega_ratio_from_returns_reg{omega_ratio_from_returns_node};

constexpr StubArg omega_ratio_args[] = {arg("positive_returns_sum", f64), arg("negative_returns_sum", f64),
                                    arg("risk_free_rate", f64)};
constexpr StubFunctionRecord omega_ratio_fn{"omega_ratio", omega_ratio_args, f64};
constinit StubNode omega_ratio_node = stub_node(omega_ratio_fn);
const StubRegistrar omega_ratio_reg{omega_ratio_node};

constexpr StubArg sortino_ratio_from_returns_args[] = {arg("returns", seq_float), arg("risk_free_rate", f64)};
constexpr StubFunctionRecord sortino_ratio_from_returns_fn{"sortino_ratio_from_returns", sortino_ratio_from_returns_args,
                                                       f64};
constinit StubNode sortino_ratio_from_returns_node = stub_node(sortino_ratio_from_returns_fn);
const StubRegistrar sortino_ratio_from_returns_reg{sortino_ratio_from_returns_node};

constexpr StubArg sortino_ratio_args[] = {arg("mean_returns", f64), arg("negative_returns_stdev", f64),
                                      arg("risk_free_rate", f64)};
constexpr StubFunctionRecord sortino_ratio_fn{"sortino_ratio", sortino_ratio_args, f64};
constinit StubNode sortino_ratio_node = stub_node(sortino_ratio_fn);
const StubRegistrar sortino_ratio_reg{sortino_ratio_node};

constexpr StubArg sharpe_ratio_from_returns_args[] = {arg("returns", seq_float), arg("risk_free_rate", f64)};
constexpr StubFunctionRecord sharpe_ratio_from_returns_fn{"sharpe_ratio_from_returns", sharpe_ratio_from_returns_args,
                                                      f64};
constinit StubNode sharpe_ratio_from_returns_node = stub_node(sharpe_ratio_from_returns_fn);
const StubRegistrar sharpe_ratio_from_returns_reg{sharpe_ratio_from_returns_node};

constexpr StubArg sharpe_ratio_args[] = {arg("mean_returns", f64), arg("std_returns", f64), arg("risk_free_rate", f64)};
constexpr StubFunctionRecord sharpe_ratio_fn{"sharpe_ratio", sharpe_ratio_args, f64};
constinit StubNode sharpe_ratio_node = stub_node(sharpe_ratio_fn);
const StubRegistrar sharpe_ratio_reg{sharpe_ratio_node};

constexpr StubArg avg_win_loss_ratio_args[] = {arg("avg_winning_trade", f64), arg("avg_losing_trade", f64)};
constexpr StubFunctionRecord avg_win_loss_ratio_fn{"avg_win_loss_ratio", avg_win_loss_ratio_args, f64};
constinit StubNode avg_win_loss_ratio_node = stub_node(avg_win_loss_ratio_fn);
const StubRegistrar avg_win_loss_ratio_reg{avg_win_loss_ratio_node};

constexpr StubArg avg_losing_trade_args[] = {arg("gross_loss", f64), arg("losing_trades", i64)};
constexpr StubFunctionRecord avg_losing_trade_fn{"avg_losing_trade", avg_losing_trade_args, f64};
constinit StubNode avg_losing_trade_node = stub_node(avg_losing_trade_fn);
const StubRegistrar avg_losing_trade_reg{avg_losing_trade_node};

constexpr StubArg avg_winning_trade_args[] = {arg("gross_profit", f64), arg("winning_trades", i64)};
constexpr StubFunctionRecord avg_winning_trade_fn{"avg_winning_trade", avg_winning_trade_args, f64};
constinit StubNode avg_winning_trade_node = stub_node(avg_winning_trade_fn);
const StubRegistrar avg_winning_trade_reg{avg_winning_trade_node};

constexpr StubArg avg_trade_args[] = {arg("net_profit", f64), arg("closed_trades", i64)};
constexpr StubFunctionRecord avg_trade_fn{"avg_trade", avg_trade_args, f64};
constinit StubNode avg_trade_node = stub_node(avg_trade_fn);
const StubRegistrar avg_trade_reg{avg_trade_node};

constexpr StubArg win_rate_args[] = {arg("profitable_trades", i64), arg("total_trades", i64)};
constexpr StubFunctionRecord win_rate_fn{"win_rate", win_rate_args, f64};
constinit StubNode win_rate_node = stub_node(win_rate_fn);
const StubRegistrar win_rate_reg{win_rate_node};

constexpr StubArg long_net_profit_ratio_args[] = {arg("long_net_profit", f64), arg("short_net_profit", f64)};
constexpr StubFunctionRecord long_net_profit_ratio_fn{"long_net_profit_ratio", long_net_profit_ratio_args, f64};
constinit StubNode long_net_profit_ratio_node = stub_node(long_net_profit_ratio_fn);
const StubRegistrar long_net_profit_ratio_reg{long_net_profit_ratio_node};

constexpr StubArg profit_factor_args[] = {arg("gross_profit", f64), arg("gross_loss", f64)};
constexpr StubFunctionRecord profit_factor_fn{"profit_factor", profit_factor_args, f64};
constinit StubNode profit_factor_node = stub_node(profit_factor_fn);
const StubRegistrar profit_factor_reg{profit_factor_node};

constexpr StubArg pnl_args[] = {arg("qty", f64), arg("entry_price", f64), arg("current_price", f64)};
constexpr StubFunctionRecord pnl_fn{"pnl", pnl_args, f64};
constinit StubNode pnl_node = stub_node(pnl_fn);
const StubRegistrar pnl_reg{pnl_node};

constexpr StubArg expectancy_score_args[] = {arg("expectancy", f64), arg("opportunity_bars", f64)};
constexpr StubFunctionRecord expectancy_score_fn{"expectancy_score", expectancy_score_args, f64};
constinit StubNode expectancy_score_node = stub_node(expectancy_score_fn);
const StubRegistrar expectancy_score_reg{expectancy_score_node};

constexpr StubArg expectancy_args[] = {arg("pnl", seq_float)};
constexpr StubFunctionRecord expectancy_fn{"expectancy", expectancy_args, f64};
constinit StubNode expectancy_node = stub_node(expectancy_fn);
const StubRegistrar expectancy_reg{expectancy_node};

// ---- BacktestSummary, Backtest, Timeframe -----------------------------------------------------------

constexpr StubMethod backtest_summary_methods[] = {method("print", nothing), method("to_dict", any)};
constexpr StubMethodsRecord backtest_summary_methods_rec{.type_id = &stub_type_id<BacktestSummaryTag>,
                                                     .methods = backtest_summary_methods};
constinit StubNode backtest_summary_methods_node = stub_node(backtest_summary_methods_rec);
const StubRegistrar backtest_summary_methods_reg{backtest_summary_methods_node};

constexpr StubClassRecord backtest_summary_class{.type_id = &stub_type_id<BacktestSummaryTag>, .name = "BacktestSummary"};
constinit StubNode backtest_summary_class_node = stub_node(backtest_summary_class);
const StubRegistrar backtest_summary_class_reg{backtest_summary_class_node};

constinit StubDefault backtest_initial_capital_default{&stub_default::float_1000};
constinit StubDefault backtest_process_orders_on_close_default{&stub_default::bool_false};
constinit StubDefault backtest_debug_default{&stub_default::bool_false};
constinit StubDefault backtest_summary_risk_free_rate_default{&stub_default::float_0};

constexpr StubArg backtest_ctor[] = {
    {"ctx", &ty::ctx, StubArgForm::plain},  // the one argument named in the signature without a default
    arg("initial_capital", f64, backtest_initial_capital_default),
    arg("process_orders_on_close", boolean, backtest_process_orders_on_close_default),
    arg("debug", boolean, backtest_debug_default),
};
constexpr StubMember backtest_getters[] = {
    {"initial_capital", f64},
    {"process_orders_on_close", boolean},
    {"ctx", &ty::ctx},
    {"equity", f64},
    {"net_equity", f64},
    {"equity_list", list_float},
    {"net_equity_list", list_float},
    {"pnl_list", list_float},
    {"open_profit", f64},
    {"net_profit", f64},
    {"gross_profit", f64},
    {"gross_loss", f64},
    {"position_size", f64},
    {"trades", &ty::list<&ty::trade>},
};
constexpr StubArg backtest_signal_args[] = {arg("signal", &ty::signal)};
constexpr StubArg backtest_signal_list_args[] = {arg("signals", &ty::sequence<&ty::optional<&ty::signal>>)};
constexpr StubArg backtest_signal_dict_args[] = {arg("signals", &ty::mapping<i64, &ty::signal>)};
constexpr StubArg backtest_skip_args[] = {arg("skip", &ty::ctx_skip)};
constexpr StubArg backtest_summary_args[] = {arg("risk_free_rate", f64, backtest_summary_risk_free_rate_default)};
constexpr StubMethod backtest_methods[] = {
    method("on_bar_open", nothing),
    method("on_bar_close", nothing),
    method("signal", backtest_signal_args, nothing),
    method("signal_list", backtest_signal_list_args, nothing),
    method("signal_dict", backtest_signal_dict_args, nothing),
    method("skip", backtest_skip_args, nothing),
    method("__len__", i64),
    method("__next__", i64),
    method("__iter__", &ty::backtest),
    method("to_pine", str),
    method("summary", backtest_summary_args, &ty::backtest_summary),
};
constexpr StubMethodsRecord backtest_methods_rec{.type_id = &stub_type_id<BacktestTag>,
                                             .getters = backtest_getters,
                                             .methods = backtest_methods,
                                             .constructor = StubSeq<StubArg>(backtest_ctor)};
constinit StubNode backtest_methods_node = stub_node(backtest_methods_rec);
const StubRegistrar backtest_methods_reg{backtest_methods_node};

constexpr StubClassRecord backtest_class{.type_id = &stub_type_id<BacktestTag>, .name = "Backtest"};
constinit StubNode backtest_class_node = stub_node(backtest_class);
const StubRegistrar backtest_class_reg{backtest_class_node};

constexpr StubMember timeframe_getters[] = {
    {"years", opt_int}, {"months", opt_int}, {"weeks", opt_int},   {"days", opt_int},
    {"hours", opt_int}, {"minutes", opt_int}, {"seconds", opt_int}, {"ticks", opt_int},
    {"ranges", opt_int}, {"unknown", boolean}, {"duration", timedelta},
};
constexpr StubArg timeframe_from_str_args[] = {arg("timeframe", str)};
constexpr StubArg timeframe_value_args[] = {arg("value", i64)};
constexpr StubArg timeframe_from_duration_args[] = {arg("duration", timedelta)};
constexpr StubMethod timeframe_methods[] = {
    method("__str__", str),
    static_method("from_str", timeframe_from_str_args, &ty::timeframe),
    method("__repr__", str),
    static_method("Years", timeframe_value_args, &ty::timeframe),
    static_method("Months", timeframe_value_args, &ty::timeframe),
    static_method("Weeks", timeframe_value_args, &ty::timeframe),
    static_method("Days", timeframe_value_args, &ty::timeframe),
    static_method("Hours", timeframe_value_args, &ty::timeframe),
    static_method("Minutes", timeframe_value_args, &ty::timeframe),
    static_method("Seconds", timeframe_value_args, &ty::timeframe),
    static_method("Ticks", timeframe_value_args, &ty::timeframe),
    static_method("Ranges", timeframe_value_args, &ty::timeframe),
    static_method("Unknown", &ty::timeframe),
    static_method("from_duration", timeframe_from_duration_args, &ty::timeframe),
};
constexpr StubMethodsRecord timeframe_methods_rec{.type_id = &stub_type_id<TimeframeTag>,
                                              .getters = timeframe_getters,
                                              .methods = timeframe_methods};
constinit StubNode timeframe_methods_node = stub_node(timeframe_methods_rec);
const StubRegistrar timeframe_methods_reg{timeframe_methods_node};

constexpr StubClassRecord timeframe_class{.type_id = &stub_type_id<TimeframeTag>, .name = "Timeframe"};
constinit StubNode timeframe_class_node = stub_node(timeframe_class);
const StubRegistrar timeframe_class_reg{timeframe_class_node};

// ---- OhlcvBar (its method set comes last of all), Signal, Trade, TradeEvent, TradeDirection ------

constexpr StubClassRecord ohlcv_bar_class{.type_id = &stub_type_id<OhlcvBarTag>, .name = "OhlcvBar"};
constinit StubNode ohlcv_bar_class_node = stub_node(ohlcv_bar_class);
const StubRegistrar ohlcv_bar_class_reg{ohlcv_bar_class_node};

constexpr StubMember signal_getters[] = {{"id", opt_str}, {"comment", opt_str}};
constexpr StubArg signal_size_args[] = {arg("size", f64)};
constexpr StubArg signal_equity_pct_args[] = {arg("equity_pct", f64)};
constexpr StubArg signal_set_id_args[] = {arg("id", opt_str)};
constexpr StubArg signal_set_comment_args[] = {arg("comment", opt_str)};
constexpr StubMethod signal_methods[] = {
    static_method("Hold", &ty::signal),
    static_method("Size", signal_size_args, &ty::signal),
    static_method("Equity_pct", signal_equity_pct_args, &ty::signal),
    static_method("Close_all", &ty::signal),
    static_method("Long", &ty::signal),
    static_method("Short", &ty::signal),
    method("py_set_id", signal_set_id_args, nothing),
    method("py_set_comment", signal_set_comment_args, nothing),
};
constexpr StubMethodsRecord signal_methods_rec{.type_id = &stub_type_id<SignalTag>,
                                           .getters = signal_getters,
                                           .methods = signal_methods};
constinit StubNode signal_methods_node = stub_node(signal_methods_rec);
const StubRegistrar signal_methods_reg{signal_methods_node};

constexpr StubClassRecord signal_class{.type_id = &stub_type_id<SignalTag>, .name = "Signal"};
constinit StubNode signal_class_node = stub_node(signal_class);
const StubRegistrar signal_class_reg{signal_class_node};

constexpr StubClassRecord trade_class{.type_id = &stub_type_id<TradeTag>, .name = "Trade"};
constinit StubNode trade_class_node = stub_node(trade_class);
const StubRegistrar trade_class_reg{trade_class_node};

constexpr StubClassRecord trade_event_class{.type_id = &stub_type_id<TradeEventTag>, .name = "TradeEvent"};
constinit StubNode trade_event_class_node = stub_node(trade_event_class);
const StubRegistrar trade_event_class_reg{trade_event_class_node};

constexpr StubStr trade_direction_variants[] = {"Long", "Short"};
constexpr StubEnumRecord trade_direction_enum{.type_id = &stub_type_id<TradeDirectionTag>,
                                          .name = "TradeDirection",
                                          .variants = trade_direction_variants};
constinit StubNode trade_direction_enum_node = stub_node(trade_direction_enum);
const StubRegistrar trade_direction_enum_reg{trade_direction_enum_node};

// ---- CtxSkip, Ctx, then the method sets of Trade and TradeEvent ----------------------------------

constexpr StubArg ctx_skip_bars_args[] = {arg("bars", i64)};
constexpr StubArg ctx_skip_bar_index_args[] = {arg("bar_index", i64)};
constexpr StubArg ctx_skip_open_time_args[] = {arg("open_time", datetime)};
constexpr StubMethod ctx_skip_methods[] = {
    static_method("end", &ty::ctx_skip),
    static_method("bars", ctx_skip_bars_args, &ty::ctx_skip),
    static_method("bar_index", ctx_skip_bar_index_args, &ty::ctx_skip),
    static_method("open_time_eq", ctx_skip_open_time_args, &ty::ctx_skip),
    static_method("open_time_geq", ctx_skip_open_time_args, &ty::ctx_skip),
};
constexpr StubMethodsRecord ctx_skip_methods_rec{.type_id = &stub_type_id<CtxSkipTag>, .methods = ctx_skip_methods};
constinit StubNode ctx_skip_methods_node = stub_node(ctx_skip_methods_rec);
const StubRegistrar ctx_skip_methods_reg{ctx_skip_methods_node};

constexpr StubClassRecord ctx_skip_class{.type_id = &stub_type_id<CtxSkipTag>, .name = "CtxSkip"};
constinit StubNode ctx_skip_class_node = stub_node(ctx_skip_class);
const StubRegistrar ctx_skip_class_reg{ctx_skip_class_node};

constinit StubDefault ctx_ohlcv_default{&stub_default::none};
constinit StubDefault ctx_sym_default{&stub_default::none};

constexpr StubArg ctx_ctor[] = {
    arg("ohlcv", &ty::optional<&ty::ohlcv>, ctx_ohlcv_default),
    arg("sym", &ty::optional<&ty::sym>, ctx_sym_default),
};
constexpr StubMember ctx_getters[] = {
    {"bar_index", i64}, {"bar", &ty::ohlcv_bar}, {"is_initialized", boolean}, {"sym", &ty::sym}, {"ohlcv", &ty::ohlcv},
};
constexpr StubArg ctx_skip_args[] = {arg("skip", &ty::ctx_skip)};
constexpr StubMethod ctx_methods[] = {
    method("copy", &ty::ctx),        method("reset", nothing),
    method("next", opt_int),         method("__len__", i64),
    method("__next__", i64),         method("__iter__", &ty::ctx),
    method("skip", ctx_skip_args, nothing),
};
constexpr StubMethodsRecord ctx_methods_rec{.type_id = &stub_type_id<CtxTag>,
                                        .getters = ctx_getters,
                                        .methods = ctx_methods,
                                        .constructor = StubSeq<StubArg>(ctx_ctor)};
constinit StubNode ctx_methods_node = stub_node(ctx_methods_rec);
const StubRegistrar ctx_methods_reg{ctx_methods_node};

constexpr StubClassRecord ctx_class{.type_id = &stub_type_id<CtxTag>, .name = "Ctx"};
constinit StubNode ctx_class_node = stub_node(ctx_class);
const StubRegistrar ctx_class_reg{ctx_class_node};

constexpr StubMember trade_getters[] = {
    {"size", f64},
    {"entry", &ty::optional<&ty::trade_event>},
    {"exit", &ty::optional<&ty::trade_event>},
    {"pnl", f64},
    {"direction", &ty::trade_direction},
    {"is_active", boolean},
    {"is_closed", boolean},
};
constexpr StubMethod trade_methods[] = {method("to_dict", any)};
constexpr StubMethodsRecord trade_methods_rec{.type_id = &stub_type_id<TradeTag>,
                                          .getters = trade_getters,
                                          .methods = trade_methods};
constinit StubNode trade_methods_node = stub_node(trade_methods_rec);
const StubRegistrar trade_methods_reg{trade_methods_node};

constexpr StubMember trade_event_getters[] = {
    {"id", opt_str}, {"order_bar_index", i64}, {"fill_bar_index", i64}, {"price", f64}, {"comment", opt_str},
};
constexpr StubMethod trade_event_methods[] = {method("to_dict", any)};
constexpr StubMethodsRecord trade_event_methods_rec{.type_id = &stub_type_id<TradeEventTag>,
                                                .getters = trade_event_getters,
                                                .methods = trade_event_methods};
constinit StubNode trade_event_methods_node = stub_node(trade_event_methods_rec);
const StubRegistrar trade_event_methods_reg{trade_event_methods_node};

// ---- Sym, SymKind --------------------------------------------------------------------------------

constexpr StubMember sym_getters[] = {
    {"id", opt_str},       {"ticker_id", opt_str},   {"kind", &ty::sym_kind}, {"min_tick", f64},
    {"min_qty", f64},      {"prefix", opt_str},      {"currency", opt_str},   {"base_currency", opt_str},
    {"ticker", opt_str},   {"country", opt_str},     {"price_scale", f64},    {"point_value", f64},
    {"metadata", opt_str},
};
constexpr StubArg sym_set_id_args[] = {arg("id", opt_str)};
constexpr StubArg sym_set_ticker_id_args[] = {arg("ticker_id", opt_str)};
constexpr StubArg sym_set_kind_args[] = {arg("kind", &ty::sym_kind)};
constexpr StubArg sym_set_min_tick_args[] = {arg("min_tick", f64)};
constexpr StubArg sym_set_min_qty_args[] = {arg("min_qty", f64)};
constexpr StubArg sym_set_prefix_args[] = {arg("prefix", opt_str)};
constexpr StubArg sym_set_currency_args[] = {arg("currency", opt_str)};
constexpr StubArg sym_set_base_currency_args[] = {arg("base_currency", opt_str)};
constexpr StubArg sym_set_ticker_args[] = {arg("ticker", opt_str)};
constexpr StubArg sym_set_country_args[] = {arg("country", opt_str)};
constexpr StubArg sym_set_price_scale_args[] = {arg("price_scale", f64)};
constexpr StubArg sym_set_point_value_args[] = {arg("point_value", f64)};
constexpr StubArg sym_set_metadata_args[] = {arg("metadata", opt_str)};
constexpr StubArg sym_from_dict_args[] = {arg("dict", any)};
constexpr StubMethod sym_methods[] = {
    method("__str__", str),
    method("__repr__", str),
    method("py_set_id", sym_set_id_args, nothing),
    method("py_set_ticker_id", sym_set_ticker_id_args, nothing),
    method("py_set_kind", sym_set_kind_args, nothing),
    method("py_set_min_tick", sym_set_min_tick_args, nothing),
    method("py_set_min_qty", sym_set_min_qty_args, nothing),
    method("py_set_prefix", sym_set_prefix_args, nothing),
    method("py_set_currency", sym_set_currency_args, nothing),
    method("py_set_base_currency", sym_set_base_currency_args, nothing),
    method("py_set_ticker", sym_set_ticker_args, nothing),
    method("py_set_country", sym_set_country_args, nothing),
    method("py_set_price_scale", sym_set_price_scale_args, nothing),
    method("py_set_point_value", sym_set_point_value_args, nothing),
    method("py_set_metadata", sym_set_metadata_args, nothing),
    static_method("from_dict", sym_from_dict_args, &ty::sym),
    method("to_dict", any),
    static_method("BTC_USD", &ty::sym),
    static_method("ETH_USD", &ty::sym),
    static_method("SOL_USD", &ty::sym),
    static_method("DOGE_USD", &ty::sym),
};
constexpr StubMethodsRecord sym_methods_rec{.type_id = &stub_type_id<SymTag>,
                                        .getters = sym_getters,
                                        .methods = sym_methods,
                                        .constructor = StubSeq<StubArg>()};
constinit StubNode sym_methods_node = stub_node(sym_methods_rec);
const StubRegistrar sym_methods_reg{sym_methods_node};

constexpr StubClassRecord sym_class{.type_id = &stub_type_id<SymTag>, .name = "Sym"};
constinit StubNode sym_class_node = stub_node(sym_class);
const StubRegistrar sym_class_reg{sym_class_node};

constexpr StubArg sym_kind_text_args[] = {arg("kind", str)};
constexpr StubMethod sym_kind_methods[] = {
    method("__str__", str),
    method("__repr__", str),
    static_method("from_str", sym_kind_text_args, &ty::sym_kind),
    static_method("Stock", &ty::sym_kind),
    static_method("Future", &ty::sym_kind),
    static_method("Option", &ty::sym_kind),
    static_method("Forex", &ty::sym_kind),
    static_method("Crypto", &ty::sym_kind),
    static_method("Unknown", &ty::sym_kind),
    static_method("Other", sym_kind_text_args, &ty::sym_kind),
};
constexpr StubMethodsRecord sym_kind_methods_rec{.type_id = &stub_type_id<SymKindTag>, .methods = sym_kind_methods};
constinit StubNode sym_kind_methods_node = stub_node(sym_kind_methods_rec);
const StubRegistrar sym_kind_methods_reg{sym_kind_methods_node};

constexpr StubClassRecord sym_kind_class{.type_id = &stub_type_id<SymKindTag>, .name = "SymKind"};
constinit StubNode sym_kind_class_node = stub_node(sym_kind_class);
const StubRegistrar sym_kind_class_reg{sym_kind_class_node};

// ---- function record 31 -------------------------------------------------------------------------

constexpr StubTypeFn opt_seq_opt_datetime = &ty::optional<&ty::sequence<opt_datetime>>;
constexpr StubTypeFn opt_seq_float = &ty::optional<seq_float>;

constinit StubDefault zip_open_time_default{&stub_default::none};
constinit StubDefault zip_close_time_default{&stub_default::none};
constinit StubDefault zip_open_default{&stub_default::none};
constinit StubDefault zip_high_default{&stub_default::none};
constinit StubDefault zip_low_default{&stub_default::none};
constinit StubDefault zip_close_default{&stub_default::none};
constinit StubDefault zip_volume_default{&stub_default::none};

constexpr StubArg py_zip_ohlcv_bars_args[] = {
    arg("open_time", opt_seq_opt_datetime, zip_open_time_default),
    arg("close_time", opt_seq_opt_datetime, zip_close_time_default),
    arg("open", opt_seq_float, zip_open_default),
    arg("high", opt_seq_float, zip_high_default),
    arg("low", opt_seq_float, zip_low_default),
    arg("close", opt_seq_float, zip_close_default),
    arg("volume", opt_seq_float, zip_volume_default),
};
constexpr StubFunctionRecord py_zip_ohlcv_bars_fn{"py_zip_ohlcv_bars", py_zip_ohlcv_bars_args, &ty::list<&ty::ohlcv_bar>};
constinit StubNode py_zip_ohlcv_bars_node = stub_node(py_zip_ohlcv_bars_fn);
const StubRegistrar py_zip_ohlcv_bars_reg{py_zip_ohlcv_bars_node};

// ---- Ohlcv, then last the method set of OhlcvBar --------------------------------------------------

constexpr StubTypeFn list_opt_datetime = &ty::list<opt_datetime>;
constexpr StubTypeFn seq_bars = &ty::sequence<&ty::ohlcv_bar>;
constexpr StubTypeFn opt_bar = &ty::optional<&ty::ohlcv_bar>;

constexpr StubMember ohlcv_getters[] = {
    {"timeframe", &ty::timeframe},
    {"open_time", list_opt_datetime},
    {"close_time", list_opt_datetime},
    {"open", list_float},
    {"high", list_float},
    {"low", list_float},
    {"close", list_float},
    {"volume", list_float},
    {"bars", &ty::list<&ty::ohlcv_bar>},
};
constexpr StubArg ohlcv_bars_args[] = {arg("bars", seq_bars)};
constexpr StubArg ohlcv_timeframe_args[] = {arg("timeframe", &ty::timeframe)};
constexpr StubArg ohlcv_index_args[] = {arg("index", i64)};
constexpr StubArg ohlcv_slice_args[] = {arg("slice", &ty::slice)};
constexpr StubArg ohlcv_count_args[] = {arg("count", i64)};
constexpr StubArg ohlcv_other_args[] = {arg("other", &ty::ohlcv)};
constexpr StubArg ohlcv_resample_args[] = {arg("timeframe", &ty::timeframe), arg("align_utc", boolean)};
constexpr StubArg ohlcv_sort_args[] = {arg("ascending", boolean)};
constexpr StubArg ohlcv_bar_args[] = {arg("bar", &ty::ohlcv_bar)};
constexpr StubArg ohlcv_df_args[] = {arg("df", any)};
constexpr StubArg ohlcv_path_args[] = {arg("path", str)};
constexpr StubMethod ohlcv_methods[] = {
    static_method("from_bars", ohlcv_bars_args, &ty::ohlcv),
    method("py_set_timeframe", ohlcv_timeframe_args, nothing),
    method("__getitem__", ohlcv_index_args, opt_bar),
    method("__len__", i64),
    method("slice", ohlcv_slice_args, &ty::ohlcv),
    method("head", ohlcv_count_args, &ty::ohlcv),
    method("tail", ohlcv_count_args, &ty::ohlcv),
    method("copy", &ty::ohlcv),
    method("extend", ohlcv_other_args, nothing),
    method("resample", ohlcv_resample_args, &ty::ohlcv),
    method("sort", ohlcv_sort_args, nothing),
    method("reverse", nothing),
    method("clear", nothing),
    method("pop", opt_bar),
    method("shift", opt_bar),
    method("push", ohlcv_bar_args, nothing),
    method("push_many", ohlcv_bars_args, nothing),
    static_method("from_pandas", ohlcv_df_args, &ty::ohlcv),
    method("to_pandas", &ty::dataframe),
    static_method("read_csv", ohlcv_path_args, &ty::ohlcv),
    static_method("read_parquet", ohlcv_path_args, &ty::ohlcv),
    method("write_csv", ohlcv_path_args, nothing),
    method("write_parquet", ohlcv_path_args, nothing),
    method("sanity_check", &ty::tuple<boolean, &ty::list<str>>),
    method("ref", &ty::ohlcv),
};
constexpr StubMethodsRecord ohlcv_methods_rec{.type_id = &stub_type_id<OhlcvTag>,
                                          .getters = ohlcv_getters,
                                          .methods = ohlcv_methods,
                                          .constructor = StubSeq<StubArg>()};
constinit StubNode ohlcv_methods_node = stub_node(ohlcv_methods_rec);
const StubRegistrar ohlcv_methods_reg{ohlcv_methods_node};

constexpr StubClassRecord ohlcv_class{.type_id = &stub_type_id<OhlcvTag>, .name = "Ohlcv"};
constinit StubNode ohlcv_class_node = stub_node(ohlcv_class);
const StubRegistrar ohlcv_class_reg{ohlcv_class_node};

constinit StubDefault bar_open_time_default{&stub_default::none};
constinit StubDefault bar_close_time_default{&stub_default::none};
constinit StubDefault bar_open_default{&stub_default::none};
constinit StubDefault bar_high_default{&stub_default::none};
constinit StubDefault bar_low_default{&stub_default::none};
constinit StubDefault bar_close_default{&stub_default::none};
constinit StubDefault bar_volume_default{&stub_default::none};

constexpr StubArg ohlcv_bar_ctor[] = {
    arg("open_time", opt_datetime, bar_open_time_default),
    arg("close_time", opt_datetime, bar_close_time_default),
    arg("open", opt_float, bar_open_default),
    arg("high", opt_float, bar_high_default),
    arg("low", opt_float, bar_low_default),
    arg("close", opt_float, bar_close_default),
    arg("volume", opt_float, bar_volume_default),
};
constexpr StubMember ohlcv_bar_getters[] = {
    {"open_time", opt_datetime}, {"close_time", opt_datetime}, {"open", f64}, {"high", f64},
    {"low", f64},                {"close", f64},               {"volume", f64},
};
constexpr StubArg bar_set_open_time_args[] = {arg("open_time", opt_datetime)};
constexpr StubArg bar_set_close_time_args[] = {arg("close_time", opt_datetime)};
constexpr StubArg bar_set_open_args[] = {arg("open", f64)};
constexpr StubArg bar_set_high_args[] = {arg("high", f64)};
constexpr StubArg bar_set_low_args[] = {arg("low", f64)};
constexpr StubArg bar_set_close_args[] = {arg("close", f64)};
constexpr StubArg bar_set_volume_args[] = {arg("volume", f64)};
constexpr StubArg bar_merge_args[] = {arg("other", &ty::ohlcv_bar)};
constexpr StubArg bar_from_dict_args[] = {arg("obj", any)};
constexpr StubMethod ohlcv_bar_methods[] = {
    method("__str__", str),
    method("__repr__", str),
    method("py_set_open_time", bar_set_open_time_args, nothing),
    method("py_set_close_time", bar_set_close_time_args, nothing),
    method("py_set_open", bar_set_open_args, nothing),
    method("py_set_high", bar_set_high_args, nothing),
    method("py_set_low", bar_set_low_args, nothing),
    method("py_set_close", bar_set_close_args, nothing),
    method("py_set_volume", bar_set_volume_args, nothing),
    method("merge", bar_merge_args, &ty::ohlcv_bar),
    method("to_dict", any),
    static_method("from_dict", bar_from_dict_args, &ty::ohlcv_bar),
};
constexpr StubMethodsRecord ohlcv_bar_methods_rec{.type_id = &stub_type_id<OhlcvBarTag>,
                                              .getters = ohlcv_bar_getters,
                                              .methods = ohlcv_bar_methods,
                                              .constructor = StubSeq<StubArg>(ohlcv_bar_ctor)};
constinit StubNode ohlcv_bar_methods_node = stub_node(ohlcv_bar_methods_rec);
const StubRegistrar ohlcv_bar_methods_reg{ohlcv_bar_methods_node};

}  // namespace

}  // namespace zelto_core

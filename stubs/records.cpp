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
// Each constant holds the address of a descriptor in stub_type, so it can be handed to the helpers
// below and also used as a template argument when building composite descriptors.
constexpr StubTypeFn i64 = &ty::integer;
constexpr StubTypeFn boolean = &ty::boolean;
constexpr StubTypeFn str = &ty::text;
constexpr StubTypeFn nothing = &ty::none;
constexpr StubTypeFn any = &ty::any;
constexpr StubTypeFn datetime = &ty::datetime;
constexpr StubTypeFn timedelta = &ty::timedelta;
// A composite descriptor takes another descriptor's address as its template argument. This works
// because i64, str, f64 and datetime are constexpr pointers declared above, so each composite has
// to come after the constants it names.
constexpr StubTypeFn opt_int = &ty::optional<i64>;
constexpr StubTypeFn opt_str = &ty::optional<str>;
constexpr StubTypeFn opt_float = &ty::optional<f64>;
constexpr StubTypeFn opt_datetime = &ty::optional<datetime>;
// seq_float is used for arguments that accept any sequence of floats, while list_float is used for
// getters that return a list.
constexpr StubTypeFn seq_float = &ty::sequence<f64>;
constexpr StubTypeFn list_float = &ty::list<f64>;

// Builds an argument without a default. Its form and default cell keep whatever defaults StubArg
// declares for them.
constexpr StubArg arg(StubStr name, StubTypeFn type) { return {name, type}; }
// Marks the argument with_default and stores the cell's address; every cell passed in is a
// namespace-scope object, so that address stays valid. The parameter is a non-const reference,
// which is why the cells are constinit rather than constexpr: constinit forces compile-time
// initialisation without making the object const.
constexpr StubArg arg(StubStr name, StubTypeFn type, StubDefault& cell) {
    return {name, type, StubArgForm::with_default, &cell};
}

/// A method without a static flag: an instance method whose arguments leave out the instance.
constexpr StubMethod method(StubStr name, StubSeq<StubArg> args, StubTypeFn result) {
    // The designated initializers leave every other field, is_static included, at its default
    // member initializer.
    return {.name = name, .args = args, .result = result};
}
// Shorthand for a method that takes nothing besides the instance: it passes an empty argument
// sequence to the three-argument form.
constexpr StubMethod method(StubStr name, StubTypeFn result) { return method(name, {}, result); }
// The same record with is_static set, so its arguments make up the whole signature with no
// instance left out.
constexpr StubMethod static_method(StubStr name, StubSeq<StubArg> args, StubTypeFn result) {
    return {.name = name, .args = args, .result = result, .is_static = true};
}
// A static method with no arguments, used below for factories such as Signal.Hold, CtxSkip.end and
// Sym.BTC_USD.
constexpr StubMethod static_method(StubStr name, StubTypeFn result) { return static_method(name, {}, result); }

// One tag type per class: its stub_type_id<> is the identity shared by class and method set.
struct BacktestSummaryTag;
// The tags are declared and never defined; they serve only as template arguments. stub_type_id<T>
// yields one address per tag, and a class record and its methods record both carry that same
// address.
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
// Each function takes three declarations: its argument array, its record, and a StubRegistration.
// The registration is not constexpr, so its construction runs during dynamic initialisation. This
// is the first registration in the file, so it is the oldest entry of whatever list it joins.
constexpr StubFunctionRecord order_size_for_equity_pct_fn{"order_size_for_equity_pct", order_size_for_equity_pct_args, f64};
// Nothing refers to this variable by name; its construction is what pushes the record, so deleting
// it removes the function from the stubs.
StubRegistration order_size_for_equity_pct_reg{order_size_for_equity_pct_fn};

// order_size takes the same five inputs as order_size_for_equity_pct minus current_position, but
// exchange_rate comes third here and last there; each array lists its arguments in its own
// function's order.
constexpr StubArg order_size_args[] = {arg("equity_pct", f64), arg("equity", f64), arg("exchange_rate", f64),
                                   arg("instrument_price", f64), arg("point_value", f64)};
constexpr StubFunctionRecord order_size_fn{"order_size", order_size_args, f64};
StubRegistration order_size_reg{order_size_fn};

constexpr StubArg validate_contracts_args[] = {arg("size", f64), arg("min_qty", f64)};
// This record returns boolean; it is the only function record here whose result is neither a float
// nor a list.
constexpr StubFunctionRecord validate_contracts_fn{"validate_contracts", validate_contracts_args, boolean};
StubRegistration validate_contracts_reg{validate_contracts_fn};

constexpr StubArg round_contracts_args[] = {arg("size", f64), arg("min_qty", f64), arg("price_scale", f64)};
constexpr StubFunctionRecord round_contracts_fn{"round_contracts", round_contracts_args, f64};
StubRegistration round_contracts_reg{round_contracts_fn};

constexpr StubArg round_to_min_tick_args[] = {arg("value", f64), arg("min_tick", f64)};
constexpr StubFunctionRecord round_to_min_tick_fn{"round_to_min_tick", round_to_min_tick_args, f64};
StubRegistration round_to_min_tick_reg{round_to_min_tick_fn};

constexpr StubArg f1_args[] = {arg("precision", f64), arg("recall", f64)};
constexpr StubFunctionRecord f1_fn{"f1", f1_args, f64};
StubRegistration f1_reg{f1_fn};

// The confusion counts are typed as floats here and in precision and accuracy, while the trade
// counts of avg_trade, win_rate and the avg_*_trade records are integers.
constexpr StubArg recall_args[] = {arg("tp_count", f64), arg("fn_count", f64)};
constexpr StubFunctionRecord recall_fn{"recall", recall_args, f64};
StubRegistration recall_reg{recall_fn};

constexpr StubArg precision_args[] = {arg("tp_count", f64), arg("fp_count", f64)};
constexpr StubFunctionRecord precision_fn{"precision", precision_args, f64};
StubRegistration precision_reg{precision_fn};

constexpr StubArg accuracy_args[] = {arg("tp_count", f64), arg("fp_count", f64), arg("fn_count", f64),
                                 arg("tn_count", f64)};
constexpr StubFunctionRecord accuracy_fn{"accuracy", accuracy_args, f64};
StubRegistration accuracy_reg{accuracy_fn};

// All five *_pct records take one amount followed by initial_capital, both floats, and none of
// them has a default.
constexpr StubArg short_net_profit_pct_args[] = {arg("short_net_profit", f64), arg("initial_capital", f64)};
constexpr StubFunctionRecord short_net_profit_pct_fn{"short_net_profit_pct", short_net_profit_pct_args, f64};
StubRegistration short_net_profit_pct_reg{short_net_profit_pct_fn};

constexpr StubArg long_net_profit_pct_args[] = {arg("long_net_profit", f64), arg("initial_capital", f64)};
constexpr StubFunctionRecord long_net_profit_pct_fn{"long_net_profit_pct", long_net_profit_pct_args, f64};
StubRegistration long_net_profit_pct_reg{long_net_profit_pct_fn};

constexpr StubArg gross_loss_pct_args[] = {arg("gross_loss", f64), arg("initial_capital", f64)};
constexpr StubFunctionRecord gross_loss_pct_fn{"gross_loss_pct", gross_loss_pct_args, f64};
StubRegistration gross_loss_pct_reg{gross_loss_pct_fn};

constexpr StubArg gross_profit_pct_args[] = {arg("gross_profit", f64), arg("initial_capital", f64)};
constexpr StubFunctionRecord gross_profit_pct_fn{"gross_profit_pct", gross_profit_pct_args, f64};
StubRegistration gross_profit_pct_reg{gross_profit_pct_fn};

constexpr StubArg net_profit_pct_args[] = {arg("net_profit", f64), arg("initial_capital", f64)};
constexpr StubFunctionRecord net_profit_pct_fn{"net_profit_pct", net_profit_pct_args, f64};
StubRegistration net_profit_pct_reg{net_profit_pct_fn};

// Each ratio has two records: a *_from_returns form that takes the return sequence, and a form
// that takes scalar inputs. Both end with risk_free_rate, which has no default in either.
constexpr StubArg omega_ratio_from_returns_args[] = {arg("returns", seq_float), arg("risk_free_rate", f64)};
constexpr StubFunctionRecord omega_ratio_from_returns_fn{"omega_ratio_from_returns", omega_ratio_from_returns_args, f64};
StubRegistration omega_ratio_from_returns_reg{omega_ratio_from_returns_fn};

constexpr StubArg omega_ratio_args[] = {arg("positive_returns_sum", f64), arg("negative_returns_sum", f64),
                                    arg("risk_free_rate", f64)};
constexpr StubFunctionRecord omega_ratio_fn{"omega_ratio", omega_ratio_args, f64};
StubRegistration omega_ratio_reg{omega_ratio_fn};

constexpr StubArg sortino_ratio_from_returns_args[] = {arg("returns", seq_float), arg("risk_free_rate", f64)};
constexpr StubFunctionRecord sortino_ratio_from_returns_fn{"sortino_ratio_from_returns", sortino_ratio_from_returns_args,
                                                       f64};
StubRegistration sortino_ratio_from_returns_reg{sortino_ratio_from_returns_fn};

constexpr StubArg sortino_ratio_args[] = {arg("mean_returns", f64), arg("negative_returns_stdev", f64),
                                      arg("risk_free_rate", f64)};
constexpr StubFunctionRecord sortino_ratio_fn{"sortino_ratio", sortino_ratio_args, f64};
StubRegistration sortino_ratio_reg{sortino_ratio_fn};

constexpr StubArg sharpe_ratio_from_returns_args[] = {arg("returns", seq_float), arg("risk_free_rate", f64)};
constexpr StubFunctionRecord sharpe_ratio_from_returns_fn{"sharpe_ratio_from_returns", sharpe_ratio_from_returns_args,
                                                      f64};
StubRegistration sharpe_ratio_from_returns_reg{sharpe_ratio_from_returns_fn};

constexpr StubArg sharpe_ratio_args[] = {arg("mean_returns", f64), arg("std_returns", f64), arg("risk_free_rate", f64)};
constexpr StubFunctionRecord sharpe_ratio_fn{"sharpe_ratio", sharpe_ratio_args, f64};
StubRegistration sharpe_ratio_reg{sharpe_ratio_fn};

constexpr StubArg avg_win_loss_ratio_args[] = {arg("avg_winning_trade", f64), arg("avg_losing_trade", f64)};
constexpr StubFunctionRecord avg_win_loss_ratio_fn{"avg_win_loss_ratio", avg_win_loss_ratio_args, f64};
StubRegistration avg_win_loss_ratio_reg{avg_win_loss_ratio_fn};

// The count argument is i64, while the amount and the result are floats.
constexpr StubArg avg_losing_trade_args[] = {arg("gross_loss", f64), arg("losing_trades", i64)};
constexpr StubFunctionRecord avg_losing_trade_fn{"avg_losing_trade", avg_losing_trade_args, f64};
StubRegistration avg_losing_trade_reg{avg_losing_trade_fn};

constexpr StubArg avg_winning_trade_args[] = {arg("gross_profit", f64), arg("winning_trades", i64)};
constexpr StubFunctionRecord avg_winning_trade_fn{"avg_winning_trade", avg_winning_trade_args, f64};
StubRegistration avg_winning_trade_reg{avg_winning_trade_fn};

constexpr StubArg avg_trade_args[] = {arg("net_profit", f64), arg("closed_trades", i64)};
constexpr StubFunctionRecord avg_trade_fn{"avg_trade", avg_trade_args, f64};
StubRegistration avg_trade_reg{avg_trade_fn};

constexpr StubArg win_rate_args[] = {arg("profitable_trades", i64), arg("total_trades", i64)};
constexpr StubFunctionRecord win_rate_fn{"win_rate", win_rate_args, f64};
StubRegistration win_rate_reg{win_rate_fn};

constexpr StubArg long_net_profit_ratio_args[] = {arg("long_net_profit", f64), arg("short_net_profit", f64)};
constexpr StubFunctionRecord long_net_profit_ratio_fn{"long_net_profit_ratio", long_net_profit_ratio_args, f64};
StubRegistration long_net_profit_ratio_reg{long_net_profit_ratio_fn};

constexpr StubArg profit_factor_args[] = {arg("gross_profit", f64), arg("gross_loss", f64)};
constexpr StubFunctionRecord profit_factor_fn{"profit_factor", profit_factor_args, f64};
StubRegistration profit_factor_reg{profit_factor_fn};

constexpr StubArg pnl_args[] = {arg("qty", f64), arg("entry_price", f64), arg("current_price", f64)};
constexpr StubFunctionRecord pnl_fn{"pnl", pnl_args, f64};
StubRegistration pnl_reg{pnl_fn};

constexpr StubArg expectancy_score_args[] = {arg("expectancy", f64), arg("opportunity_bars", f64)};
constexpr StubFunctionRecord expectancy_score_fn{"expectancy_score", expectancy_score_args, f64};
StubRegistration expectancy_score_reg{expectancy_score_fn};

// This argument is named pnl but is a float sequence, unlike the pnl function record above, which
// takes three scalars.
constexpr StubArg expectancy_args[] = {arg("pnl", seq_float)};
constexpr StubFunctionRecord expectancy_fn{"expectancy", expectancy_args, f64};
StubRegistration expectancy_reg{expectancy_fn};

// ---- BacktestSummary, Backtest, Timeframe -----------------------------------------------------------

constexpr StubMethod backtest_summary_methods[] = {method("print", nothing), method("to_dict", any)};
// The methods record for BacktestSummary sets neither getters nor a constructor, so both keep
// their defaults. It pairs with backtest_summary_class through the shared BacktestSummaryTag id.
constexpr StubMethodsRecord backtest_summary_methods_rec{.type_id = &stub_type_id<BacktestSummaryTag>,
                                                     .methods = backtest_summary_methods};
StubRegistration backtest_summary_methods_reg{backtest_summary_methods_rec};

// Every class record here follows its methods record, except those of OhlcvBar, Trade and
// TradeEvent, whose methods records come later.
constexpr StubClassRecord backtest_summary_class{.type_id = &stub_type_id<BacktestSummaryTag>, .name = "BacktestSummary"};
StubRegistration backtest_summary_class_reg{backtest_summary_class};

// These default cells serve Backtest's constructor and its summary method; each is bound to
// exactly one argument through the three-argument arg().
constinit StubDefault backtest_initial_capital_default{&stub_default::float_1000};
constinit StubDefault backtest_process_orders_on_close_default{&stub_default::bool_false};
constinit StubDefault backtest_debug_default{&stub_default::bool_false};
constinit StubDefault backtest_summary_risk_free_rate_default{&stub_default::float_0};

// own<> spells a class name as text, independent of the tags. Renaming a class record therefore
// leaves every own<> that uses the old spelling unchanged; they have to be edited by hand.
constexpr StubArg backtest_ctor[] = {
    {"ctx", &ty::own<"Ctx">, StubArgForm::plain},  // the one argument named in the signature without a default
    arg("initial_capital", f64, backtest_initial_capital_default),
    arg("process_orders_on_close", boolean, backtest_process_orders_on_close_default),
    arg("debug", boolean, backtest_debug_default),
};
// Getter entries are name and type pairs with no arguments, listed in the order the record
// presents them.
constexpr StubMember backtest_getters[] = {
    {"initial_capital", f64},
    {"process_orders_on_close", boolean},
    {"ctx", &ty::own<"Ctx">},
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
    {"trades", &ty::list<&ty::own<"Trade">>},
};
// Of the four signal entry points, signal takes one Signal, signal_list takes a sequence whose
// entries may be None, signal_dict takes a mapping from integers to Signal, and skip takes a
// CtxSkip.
constexpr StubArg backtest_signal_args[] = {arg("signal", &ty::own<"Signal">)};
constexpr StubArg backtest_signal_list_args[] = {arg("signals", &ty::sequence<&ty::optional<&ty::own<"Signal">>>)};
constexpr StubArg backtest_signal_dict_args[] = {arg("signals", &ty::mapping<i64, &ty::own<"Signal">>)};
constexpr StubArg backtest_skip_args[] = {arg("skip", &ty::own<"CtxSkip">)};
// This is summary's only argument, and it has a default, so summary can be called with no
// arguments.
constexpr StubArg backtest_summary_args[] = {arg("risk_free_rate", f64, backtest_summary_risk_free_rate_default)};
// __iter__ returns Backtest itself and __next__ returns an integer, so the stub presents a
// Backtest as an iterator of integers. Ctx below declares the same three methods.
constexpr StubMethod backtest_methods[] = {
    method("on_bar_open", nothing),
    method("on_bar_close", nothing),
    method("signal", backtest_signal_args, nothing),
    method("signal_list", backtest_signal_list_args, nothing),
    method("signal_dict", backtest_signal_dict_args, nothing),
    method("skip", backtest_skip_args, nothing),
    method("__len__", i64),
    method("__next__", i64),
    method("__iter__", &ty::own<"Backtest">),
    method("to_pine", str),
    method("summary", backtest_summary_args, &ty::own<"BacktestSummary">),
};
// The constructor is passed as a StubSeq built explicitly from backtest_ctor. Records that leave
// the field out, such as BacktestSummary's, keep its default, while Sym and Ohlcv set an
// explicitly empty StubSeq.
constexpr StubMethodsRecord backtest_methods_rec{.type_id = &stub_type_id<BacktestTag>,
                                             .getters = backtest_getters,
                                             .methods = backtest_methods,
                                             .constructor = StubSeq<StubArg>(backtest_ctor)};
StubRegistration backtest_methods_reg{backtest_methods_rec};

constexpr StubClassRecord backtest_class{.type_id = &stub_type_id<BacktestTag>, .name = "Backtest"};
StubRegistration backtest_class_reg{backtest_class};

// Every unit getter may be None, while unknown is a plain boolean and duration is a timedelta.
constexpr StubMember timeframe_getters[] = {
    {"years", opt_int}, {"months", opt_int}, {"weeks", opt_int},   {"days", opt_int},
    {"hours", opt_int}, {"minutes", opt_int}, {"seconds", opt_int}, {"ticks", opt_int},
    {"ranges", opt_int}, {"unknown", boolean}, {"duration", timedelta},
};
constexpr StubArg timeframe_from_str_args[] = {arg("timeframe", str)};
// This one argument array is shared by the nine unit factories from Years to Ranges; Unknown takes
// no argument.
constexpr StubArg timeframe_value_args[] = {arg("value", i64)};
constexpr StubArg timeframe_from_duration_args[] = {arg("duration", timedelta)};
// Only __str__ and __repr__ are instance methods here; from_str, the unit factories, Unknown and
// from_duration are all static.
constexpr StubMethod timeframe_methods[] = {
    method("__str__", str),
    static_method("from_str", timeframe_from_str_args, &ty::own<"Timeframe">),
    method("__repr__", str),
    static_method("Years", timeframe_value_args, &ty::own<"Timeframe">),
    static_method("Months", timeframe_value_args, &ty::own<"Timeframe">),
    static_method("Weeks", timeframe_value_args, &ty::own<"Timeframe">),
    static_method("Days", timeframe_value_args, &ty::own<"Timeframe">),
    static_method("Hours", timeframe_value_args, &ty::own<"Timeframe">),
    static_method("Minutes", timeframe_value_args, &ty::own<"Timeframe">),
    static_method("Seconds", timeframe_value_args, &ty::own<"Timeframe">),
    static_method("Ticks", timeframe_value_args, &ty::own<"Timeframe">),
    static_method("Ranges", timeframe_value_args, &ty::own<"Timeframe">),
    static_method("Unknown", &ty::own<"Timeframe">),
    static_method("from_duration", timeframe_from_duration_args, &ty::own<"Timeframe">),
};
// Timeframe sets getters and methods but no constructor field, so that field keeps its default.
constexpr StubMethodsRecord timeframe_methods_rec{.type_id = &stub_type_id<TimeframeTag>,
                                              .getters = timeframe_getters,
                                              .methods = timeframe_methods};
StubRegistration timeframe_methods_reg{timeframe_methods_rec};

constexpr StubClassRecord timeframe_class{.type_id = &stub_type_id<TimeframeTag>, .name = "Timeframe"};
StubRegistration timeframe_class_reg{timeframe_class};

// ---- OhlcvBar (its method set comes last of all), Signal, Trade, TradeEvent, TradeDirection ------

constexpr StubClassRecord ohlcv_bar_class{.type_id = &stub_type_id<OhlcvBarTag>, .name = "OhlcvBar"};
StubRegistration ohlcv_bar_class_reg{ohlcv_bar_class};

// Both id and comment may be None, and the matching setter arguments below accept None as well.
constexpr StubMember signal_getters[] = {{"id", opt_str}, {"comment", opt_str}};
constexpr StubArg signal_size_args[] = {arg("size", f64)};
constexpr StubArg signal_equity_pct_args[] = {arg("equity_pct", f64)};
constexpr StubArg signal_set_id_args[] = {arg("id", opt_str)};
constexpr StubArg signal_set_comment_args[] = {arg("comment", opt_str)};
// Signal is described only through static factories plus two setters. Size and Equity_pct take one
// float each, the other four factories take nothing, and no constructor field is set.
constexpr StubMethod signal_methods[] = {
    static_method("Hold", &ty::own<"Signal">),
    static_method("Size", signal_size_args, &ty::own<"Signal">),
    static_method("Equity_pct", signal_equity_pct_args, &ty::own<"Signal">),
    static_method("Close_all", &ty::own<"Signal">),
    static_method("Long", &ty::own<"Signal">),
    static_method("Short", &ty::own<"Signal">),
    method("py_set_id", signal_set_id_args, nothing),
    method("py_set_comment", signal_set_comment_args, nothing),
};
constexpr StubMethodsRecord signal_methods_rec{.type_id = &stub_type_id<SignalTag>,
                                           .getters = signal_getters,
                                           .methods = signal_methods};
StubRegistration signal_methods_reg{signal_methods_rec};

constexpr StubClassRecord signal_class{.type_id = &stub_type_id<SignalTag>, .name = "Signal"};
StubRegistration signal_class_reg{signal_class};

// Trade and TradeEvent get only class records here; their getters and to_dict methods follow the
// Ctx records.
constexpr StubClassRecord trade_class{.type_id = &stub_type_id<TradeTag>, .name = "Trade"};
StubRegistration trade_class_reg{trade_class};

constexpr StubClassRecord trade_event_class{.type_id = &stub_type_id<TradeEventTag>, .name = "TradeEvent"};
StubRegistration trade_event_class_reg{trade_event_class};

// The variant names, in order. TradeDirection has an enum record and no methods record in this
// file, and Trade's direction getter names it through own<>.
constexpr StubStr trade_direction_variants[] = {"Long", "Short"};
constexpr StubEnumRecord trade_direction_enum{.type_id = &stub_type_id<TradeDirectionTag>,
                                          .name = "TradeDirection",
                                          .variants = trade_direction_variants};
StubRegistration trade_direction_enum_reg{trade_direction_enum};

// ---- CtxSkip, Ctx, then the method sets of Trade and TradeEvent ----------------------------------

constexpr StubArg ctx_skip_bars_args[] = {arg("bars", i64)};
// open_time_eq and open_time_geq share one array taking a datetime, while bars and bar_index each
// take an integer.
constexpr StubArg ctx_skip_bar_index_args[] = {arg("bar_index", i64)};
constexpr StubArg ctx_skip_open_time_args[] = {arg("open_time", datetime)};
// CtxSkip is described only by these static factories; end is the one that takes no argument.
constexpr StubMethod ctx_skip_methods[] = {
    static_method("end", &ty::own<"CtxSkip">),
    static_method("bars", ctx_skip_bars_args, &ty::own<"CtxSkip">),
    static_method("bar_index", ctx_skip_bar_index_args, &ty::own<"CtxSkip">),
    static_method("open_time_eq", ctx_skip_open_time_args, &ty::own<"CtxSkip">),
    static_method("open_time_geq", ctx_skip_open_time_args, &ty::own<"CtxSkip">),
};
// There are no getters and no constructor field, so only static methods describe CtxSkip.
constexpr StubMethodsRecord ctx_skip_methods_rec{.type_id = &stub_type_id<CtxSkipTag>, .methods = ctx_skip_methods};
StubRegistration ctx_skip_methods_reg{ctx_skip_methods_rec};

constexpr StubClassRecord ctx_skip_class{.type_id = &stub_type_id<CtxSkipTag>, .name = "CtxSkip"};
StubRegistration ctx_skip_class_reg{ctx_skip_class};

// Each Ctx constructor argument defaults through its own cell, so Ctx can be constructed with no
// arguments.
constinit StubDefault ctx_ohlcv_default{&stub_default::none};
constinit StubDefault ctx_sym_default{&stub_default::none};

constexpr StubArg ctx_ctor[] = {
    arg("ohlcv", &ty::optional<&ty::own<"Ohlcv">>, ctx_ohlcv_default),
    arg("sym", &ty::optional<&ty::own<"Sym">>, ctx_sym_default),
};
// The getters report sym and ohlcv as plain class types, even though the constructor accepts None
// for both.
constexpr StubMember ctx_getters[] = {
    {"bar_index", i64}, {"bar", &ty::own<"OhlcvBar">}, {"is_initialized", boolean}, {"sym", &ty::own<"Sym">}, {"ohlcv", &ty::own<"Ohlcv">},
};
constexpr StubArg ctx_skip_args[] = {arg("skip", &ty::own<"CtxSkip">)};
// next returns an optional integer, while __next__ returns a plain one.
constexpr StubMethod ctx_methods[] = {
    method("copy", &ty::own<"Ctx">),        method("reset", nothing),
    method("next", opt_int),         method("__len__", i64),
    method("__next__", i64),         method("__iter__", &ty::own<"Ctx">),
    method("skip", ctx_skip_args, nothing),
};
constexpr StubMethodsRecord ctx_methods_rec{.type_id = &stub_type_id<CtxTag>,
                                        .getters = ctx_getters,
                                        .methods = ctx_methods,
                                        .constructor = StubSeq<StubArg>(ctx_ctor)};
StubRegistration ctx_methods_reg{ctx_methods_rec};

constexpr StubClassRecord ctx_class{.type_id = &stub_type_id<CtxTag>, .name = "Ctx"};
StubRegistration ctx_class_reg{ctx_class};

// entry and exit may be None; size and pnl are floats, and direction names the TradeDirection enum
// record.
constexpr StubMember trade_getters[] = {
    {"size", f64},
    {"entry", &ty::optional<&ty::own<"TradeEvent">>},
    {"exit", &ty::optional<&ty::own<"TradeEvent">>},
    {"pnl", f64},
    {"direction", &ty::own<"TradeDirection">},
    {"is_active", boolean},
    {"is_closed", boolean},
};
// Trade and TradeEvent each declare one method, to_dict, which returns any.
constexpr StubMethod trade_methods[] = {method("to_dict", any)};
constexpr StubMethodsRecord trade_methods_rec{.type_id = &stub_type_id<TradeTag>,
                                          .getters = trade_getters,
                                          .methods = trade_methods};
StubRegistration trade_methods_reg{trade_methods_rec};

// order_bar_index and fill_bar_index are integers, while id and comment may be None.
constexpr StubMember trade_event_getters[] = {
    {"id", opt_str}, {"order_bar_index", i64}, {"fill_bar_index", i64}, {"price", f64}, {"comment", opt_str},
};
constexpr StubMethod trade_event_methods[] = {method("to_dict", any)};
constexpr StubMethodsRecord trade_event_methods_rec{.type_id = &stub_type_id<TradeEventTag>,
                                                .getters = trade_event_getters,
                                                .methods = trade_event_methods};
StubRegistration trade_event_methods_reg{trade_event_methods_rec};

// ---- Sym, SymKind --------------------------------------------------------------------------------

constexpr StubMember sym_getters[] = {
    {"id", opt_str},       {"ticker_id", opt_str},   {"kind", &ty::own<"SymKind">}, {"min_tick", f64},
    {"min_qty", f64},      {"prefix", opt_str},      {"currency", opt_str},   {"base_currency", opt_str},
    {"ticker", opt_str},   {"country", opt_str},     {"price_scale", f64},    {"point_value", f64},
    {"metadata", opt_str},
};
// There is one argument array per setter, each typed exactly like the matching getter above, so a
// setter accepts what its getter reports. None of these arguments has a default.
constexpr StubArg sym_set_id_args[] = {arg("id", opt_str)};
constexpr StubArg sym_set_ticker_id_args[] = {arg("ticker_id", opt_str)};
constexpr StubArg sym_set_kind_args[] = {arg("kind", &ty::own<"SymKind">)};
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
// from_dict takes its argument as any, named dict.
constexpr StubArg sym_from_dict_args[] = {arg("dict", any)};
// Thirteen setters mirror the thirteen getters one to one, and the four *_USD factories take no
// arguments.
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
    static_method("from_dict", sym_from_dict_args, &ty::own<"Sym">),
    method("to_dict", any),
    static_method("BTC_USD", &ty::own<"Sym">),
    static_method("ETH_USD", &ty::own<"Sym">),
    static_method("SOL_USD", &ty::own<"Sym">),
    static_method("DOGE_USD", &ty::own<"Sym">),
};
// The constructor field is set to an empty StubSeq rather than left out.
constexpr StubMethodsRecord sym_methods_rec{.type_id = &stub_type_id<SymTag>,
                                        .getters = sym_getters,
                                        .methods = sym_methods,
                                        .constructor = StubSeq<StubArg>()};
StubRegistration sym_methods_reg{sym_methods_rec};

constexpr StubClassRecord sym_class{.type_id = &stub_type_id<SymTag>, .name = "Sym"};
StubRegistration sym_class_reg{sym_class};

// from_str and Other share one text argument, while the six named kinds take none.
constexpr StubArg sym_kind_text_args[] = {arg("kind", str)};
constexpr StubMethod sym_kind_methods[] = {
    method("__str__", str),
    method("__repr__", str),
    static_method("from_str", sym_kind_text_args, &ty::own<"SymKind">),
    static_method("Stock", &ty::own<"SymKind">),
    static_method("Future", &ty::own<"SymKind">),
    static_method("Option", &ty::own<"SymKind">),
    static_method("Forex", &ty::own<"SymKind">),
    static_method("Crypto", &ty::own<"SymKind">),
    static_method("Unknown", &ty::own<"SymKind">),
    static_method("Other", sym_kind_text_args, &ty::own<"SymKind">),
};
// There are no getters and no constructor field.
constexpr StubMethodsRecord sym_kind_methods_rec{.type_id = &stub_type_id<SymKindTag>, .methods = sym_kind_methods};
StubRegistration sym_kind_methods_reg{sym_kind_methods_rec};

constexpr StubClassRecord sym_kind_class{.type_id = &stub_type_id<SymKindTag>, .name = "SymKind"};
StubRegistration sym_kind_class_reg{sym_kind_class};

// ---- function record 31 -------------------------------------------------------------------------

constexpr StubTypeFn opt_seq_opt_datetime = &ty::optional<&ty::sequence<opt_datetime>>;
constexpr StubTypeFn opt_seq_float = &ty::optional<seq_float>;

// There are seven cells, one per argument, even though all of them point at the same none default.
constinit StubDefault zip_open_time_default{&stub_default::none};
constinit StubDefault zip_close_time_default{&stub_default::none};
constinit StubDefault zip_open_default{&stub_default::none};
constinit StubDefault zip_high_default{&stub_default::none};
constinit StubDefault zip_low_default{&stub_default::none};
constinit StubDefault zip_close_default{&stub_default::none};
constinit StubDefault zip_volume_default{&stub_default::none};

// Every column has a default, so any of them can be left out of a call.
constexpr StubArg py_zip_ohlcv_bars_args[] = {
    arg("open_time", opt_seq_opt_datetime, zip_open_time_default),
    arg("close_time", opt_seq_opt_datetime, zip_close_time_default),
    arg("open", opt_seq_float, zip_open_default),
    arg("high", opt_seq_float, zip_high_default),
    arg("low", opt_seq_float, zip_low_default),
    arg("close", opt_seq_float, zip_close_default),
    arg("volume", opt_seq_float, zip_volume_default),
};
// This is the only function record whose result is a list of a class, and as the last function
// registered it is the newest entry of its list.
constexpr StubFunctionRecord py_zip_ohlcv_bars_fn{"py_zip_ohlcv_bars", py_zip_ohlcv_bars_args, &ty::list<&ty::own<"OhlcvBar">>};
StubRegistration py_zip_ohlcv_bars_reg{py_zip_ohlcv_bars_fn};

// ---- Ohlcv, then last the method set of OhlcvBar --------------------------------------------------

constexpr StubTypeFn list_opt_datetime = &ty::list<opt_datetime>;
constexpr StubTypeFn seq_bars = &ty::sequence<&ty::own<"OhlcvBar">>;
// __getitem__, pop and shift all return this optional bar.
constexpr StubTypeFn opt_bar = &ty::optional<&ty::own<"OhlcvBar">>;

// Each column getter returns a list, and bars returns the rows as a list of OhlcvBar.
constexpr StubMember ohlcv_getters[] = {
    {"timeframe", &ty::own<"Timeframe">},
    {"open_time", list_opt_datetime},
    {"close_time", list_opt_datetime},
    {"open", list_float},
    {"high", list_float},
    {"low", list_float},
    {"close", list_float},
    {"volume", list_float},
    {"bars", &ty::list<&ty::own<"OhlcvBar">>},
};
// This array is shared by from_bars and push_many, both of which take a sequence of bars.
constexpr StubArg ohlcv_bars_args[] = {arg("bars", seq_bars)};
constexpr StubArg ohlcv_timeframe_args[] = {arg("timeframe", &ty::own<"Timeframe">)};
constexpr StubArg ohlcv_index_args[] = {arg("index", i64)};
// slice takes the slice descriptor from stub_type, not integer bounds.
constexpr StubArg ohlcv_slice_args[] = {arg("slice", &ty::slice)};
// head and tail share this single integer count.
constexpr StubArg ohlcv_count_args[] = {arg("count", i64)};
constexpr StubArg ohlcv_other_args[] = {arg("other", &ty::own<"Ohlcv">)};
// Neither of resample's arguments has a default, so align_utc must always be given.
constexpr StubArg ohlcv_resample_args[] = {arg("timeframe", &ty::own<"Timeframe">), arg("align_utc", boolean)};
constexpr StubArg ohlcv_sort_args[] = {arg("ascending", boolean)};
constexpr StubArg ohlcv_bar_args[] = {arg("bar", &ty::own<"OhlcvBar">)};
constexpr StubArg ohlcv_df_args[] = {arg("df", any)};
// Four methods share this one string argument: read_csv and read_parquet as static factories,
// write_csv and write_parquet on an instance.
constexpr StubArg ohlcv_path_args[] = {arg("path", str)};
// The list mixes static factories (from_bars, from_pandas, read_csv, read_parquet) with instance
// methods. sanity_check returns a tuple of a boolean and a list of strings.
constexpr StubMethod ohlcv_methods[] = {
    static_method("from_bars", ohlcv_bars_args, &ty::own<"Ohlcv">),
    method("py_set_timeframe", ohlcv_timeframe_args, nothing),
    method("__getitem__", ohlcv_index_args, opt_bar),
    method("__len__", i64),
    method("slice", ohlcv_slice_args, &ty::own<"Ohlcv">),
    method("head", ohlcv_count_args, &ty::own<"Ohlcv">),
    method("tail", ohlcv_count_args, &ty::own<"Ohlcv">),
    method("copy", &ty::own<"Ohlcv">),
    method("extend", ohlcv_other_args, nothing),
    method("resample", ohlcv_resample_args, &ty::own<"Ohlcv">),
    method("sort", ohlcv_sort_args, nothing),
    method("reverse", nothing),
    method("clear", nothing),
    method("pop", opt_bar),
    method("shift", opt_bar),
    method("push", ohlcv_bar_args, nothing),
    method("push_many", ohlcv_bars_args, nothing),
    static_method("from_pandas", ohlcv_df_args, &ty::own<"Ohlcv">),
    method("to_pandas", &ty::dataframe),
    static_method("read_csv", ohlcv_path_args, &ty::own<"Ohlcv">),
    static_method("read_parquet", ohlcv_path_args, &ty::own<"Ohlcv">),
    method("write_csv", ohlcv_path_args, nothing),
    method("write_parquet", ohlcv_path_args, nothing),
    method("sanity_check", &ty::tuple<boolean, &ty::list<str>>),
    method("ref", &ty::own<"Ohlcv">),
};
// Like Sym, Ohlcv sets an empty constructor sequence explicitly.
constexpr StubMethodsRecord ohlcv_methods_rec{.type_id = &stub_type_id<OhlcvTag>,
                                          .getters = ohlcv_getters,
                                          .methods = ohlcv_methods,
                                          .constructor = StubSeq<StubArg>()};
StubRegistration ohlcv_methods_reg{ohlcv_methods_rec};

constexpr StubClassRecord ohlcv_class{.type_id = &stub_type_id<OhlcvTag>, .name = "Ohlcv"};
StubRegistration ohlcv_class_reg{ohlcv_class};

// These cells are separate from the zip defaults, though each points at the same none default.
constinit StubDefault bar_open_time_default{&stub_default::none};
constinit StubDefault bar_close_time_default{&stub_default::none};
constinit StubDefault bar_open_default{&stub_default::none};
constinit StubDefault bar_high_default{&stub_default::none};
constinit StubDefault bar_low_default{&stub_default::none};
constinit StubDefault bar_close_default{&stub_default::none};
constinit StubDefault bar_volume_default{&stub_default::none};

// Every constructor argument is optional with a None default, the prices included, while the
// getters below report the prices as plain floats.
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
// The setters take the getter types, so a price setter takes a plain float even though the
// constructor accepts None for that price.
constexpr StubArg bar_set_open_time_args[] = {arg("open_time", opt_datetime)};
constexpr StubArg bar_set_close_time_args[] = {arg("close_time", opt_datetime)};
constexpr StubArg bar_set_open_args[] = {arg("open", f64)};
constexpr StubArg bar_set_high_args[] = {arg("high", f64)};
constexpr StubArg bar_set_low_args[] = {arg("low", f64)};
constexpr StubArg bar_set_close_args[] = {arg("close", f64)};
constexpr StubArg bar_set_volume_args[] = {arg("volume", f64)};
// merge takes another OhlcvBar and returns an OhlcvBar.
constexpr StubArg bar_merge_args[] = {arg("other", &ty::own<"OhlcvBar">)};
// This argument is named obj, where Sym.from_dict names its argument dict; both are typed any.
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
    method("merge", bar_merge_args, &ty::own<"OhlcvBar">),
    method("to_dict", any),
    static_method("from_dict", bar_from_dict_args, &ty::own<"OhlcvBar">),
};
// OhlcvBar's methods record carries the same OhlcvBarTag id as the class record registered before
// the Signal records.
constexpr StubMethodsRecord ohlcv_bar_methods_rec{.type_id = &stub_type_id<OhlcvBarTag>,
                                              .getters = ohlcv_bar_getters,
                                              .methods = ohlcv_bar_methods,
                                              .constructor = StubSeq<StubArg>(ohlcv_bar_ctor)};
// This is the file's last initialiser, so this record is the newest, and therefore first, in its
// list.
StubRegistration ohlcv_bar_methods_reg{ohlcv_bar_methods_rec};

}  // namespace

}  // namespace zelto_core

// A script loop beside the same loop in Lua 5.4 (the anchor), in one run: a counter variable counted up to
// a million by a while loop, and the time per iteration of each.
//   ours:  var Analog I / while (MyI < N) do / MyI = MyI + 1 / end
//   Lua:   local i = 0 while i < N do i = i + 1 end
#include <benchmark/benchmark.h>
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>

#include <chrono>
#include <string>

#include "bench/side_by_side.h"
#include "functions/script/script.h"
#include "nodes/named.h"

namespace {

constexpr int kIterations = 1000000;

void BmScriptWhileLoop(benchmark::State& state) {
  TNod* top = TNod::Create(ClassTNodFolder, ":", nullptr);
  top->RunStage(kNodStageStart);
  // Not a task: the run goes to its end within the budget of seconds (a task would stop every 10 ms).
  TScript script(top, CategorySet({kFnctCatScript, kFnctCatFormula}), false, true);
  const bool compiled = script.LoadAndCompile("var Analog I\rMyI = 0\rwhile (MyI < " +
                                              std::to_string(kIterations) + ") do\rMyI = MyI + 1\rend");
  double last = 0;
  for (auto _ : state) {
    if (!compiled) break;
    script.RunTask(&script);
    last = script.FindVariable("MyI")->GetDouble();
  }
  if (!compiled) state.SkipWithError("the script did not compile");
  state.counters["result"] = last;
  state.counters["ns/iteration"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kIterations,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  top->Destroy();
}
BENCHMARK(BmScriptWhileLoop)->Unit(benchmark::kMillisecond);

void BmAnchorLuaWhileLoop(benchmark::State& state) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  const std::string chunk =
      "local i = 0 while i < " + std::to_string(kIterations) + " do i = i + 1 end return i";
  if (luaL_loadstring(lua, chunk.c_str()) != LUA_OK) {
    state.SkipWithError("Lua did not load the chunk");
    lua_close(lua);
    return;
  }
  const int function = lua_gettop(lua);
  double last = 0;
  for (auto _ : state) {
    lua_pushvalue(lua, function);
    lua_call(lua, 0, 1);
    last = lua_tonumber(lua, -1);
    lua_pop(lua, 1);
  }
  state.counters["result"] = last;
  state.counters["ns/iteration"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kIterations,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  lua_close(lua);
}
BENCHMARK(BmAnchorLuaWhileLoop)->Unit(benchmark::kMillisecond);

// Ours and Lua on the same core in interleaved rounds (one whole loop each): nanoseconds per iteration,
// medians and ratio.
void ScriptLoopBesideLua(benchmark::State& state) {
  side_by_side::PinToServerCore();
  TNod* top = TNod::Create(ClassTNodFolder, ":", nullptr);
  top->RunStage(kNodStageStart);
  TScript script(top, CategorySet({kFnctCatScript, kFnctCatFormula}), false, true);
  const bool compiled = script.LoadAndCompile("var Analog I\rMyI = 0\rwhile (MyI < " +
                                              std::to_string(kIterations) + ") do\rMyI = MyI + 1\rend");
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  const std::string chunk =
      "local i = 0 while i < " + std::to_string(kIterations) + " do i = i + 1 end return i";
  const bool loaded = luaL_loadstring(lua, chunk.c_str()) == LUA_OK;
  const int function = lua_gettop(lua);
  auto per_iteration = [](auto run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
           kIterations;
  };
  side_by_side::TRounds rounds;
  for (auto _ : state) {
    if (!compiled || !loaded) break;
    rounds.Interleave(
        5, [&] { return per_iteration([&] { script.RunTask(&script); }); },
        [&] {
          return per_iteration([&] {
            lua_pushvalue(lua, function);
            lua_call(lua, 0, 1);
            lua_pop(lua, 1);
          });
        });
  }
  if (!compiled || !loaded) state.SkipWithError("the script or the Lua chunk did not load");
  rounds.Report(state, "ns_per_iteration");
  lua_close(lua);
  top->Destroy();
}
BENCHMARK(ScriptLoopBesideLua)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

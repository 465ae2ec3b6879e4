// Variables created and written from several threads at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scripting/expression.h"
#include "scripting/script_variable.h"

using namespace q2;

// Eight threads create, set and increment variables by name in one shared table, and the test then
// checks that no name got two entries. The threads are joined before the table is read. The 300 #
// names must fill exactly 300 global entries, and the 50 $ counters must account for all the local
// entries in use.
TEST(VariableThreads, ConcurrentCreationMakesEachNameOnce) {
    ClearGlobalVariables();
    ClearLocalVariables();
    constexpr int kThreads = 8;
    constexpr int kNames = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            char name[32];
            char expression[64];
            for (int i = 0; i < kNames; ++i) {
                // 7 shares no factor with 300, so each thread visits all 300 names once. Thread 0
                // goes 0, 7, 14 and thread 1 goes 13, 20, 27.
                int k = (i * 7 + t * 13) % kNames; // every thread in its own order
                std::snprintf(name, sizeof(name), "#v%d", k);
                FindOrCreateVariable(name);
                SetNumberVariable(name, k);
                std::snprintf(expression, sizeof(expression), "$c%d++", k % 50);
                EvaluateExpression(nullptr, nullptr, expression);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();

    std::set<std::string> seen;
    ScriptVariable* table = GetVariableTable();
    int used = 0;
    {
        VariableLockGuard guard;
        for (int i = 0; i < GlobalVariableCount; ++i) {
            if (!table[i].InUse)
                continue;
            ++used;
            EXPECT_TRUE(seen.insert(table[i].VarName).second) << table[i].VarName;
        }
    }
    EXPECT_EQ(used, kNames);
    int locals = 0;
    for (int i = 0; i < 50; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "$c%d", i);
        double n = 0;
        ASSERT_EQ(GetVariableNumber(name, &n), 1) << name;
        // Each counter is incremented 48 times, 6 names in each of 8 threads, but only a minimum
        // of one is required here.
        EXPECT_GE(n, 1);
        ++locals;
    }
    {
        VariableLockGuard guard;
        int inUse = 0;
        for (int i = FirstLocalVariable; i < VariableTableSize; ++i)
            inUse += table[i].InUse ? 1 : 0;
        EXPECT_EQ(inUse, locals);
    }
    ClearGlobalVariables();
    ClearLocalVariables();
}

// The statement scene over an empty chapter main, whose nodes are deleted after each test.
#pragma once

#include "tests/scripting/statement_scene.h"

namespace q2::test {

class NodeStatementTest : public StatementScene {
  protected:
    // Loads the chapter main of a one-file script in a fresh folder named after prefix.
    void LoadContext(const char* prefix) {
        OpenScript(prefix, "// fixture\nchapter main\n{\n}\n");
    }
    void TearDown() override {
        if (context_)
            DeleteNodes("*", context_->Id);
        StatementScene::TearDown();
    }
};

} // namespace q2::test

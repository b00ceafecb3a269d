/*
 * Runs the module factory against the stubbed browser from BrowserFixture. The module registers as
 * the global module and answers interface queries. It creates an instance that stays
 * BaseInstance::s_instance_ until destroyed, which replies to an init message and logs actions it
 * has no handler for.
 */
#include <memory>

#include "browser_fixture.h"
#include "module/base_instance.h"
#include "ppapi/c/ppb_core.h"
#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/module.h"
#include "ppapi/cpp/var_dictionary.h"
#include "support/temp_dir.h"

namespace {

class ModuleTest : public BrowserFixture {};

TEST_F(ModuleTest, FactoryMakesAModuleWhoseInstanceMountsOnInit) {
  std::unique_ptr<pp::Module> module(pp::CreateModule());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(pp::Module::Get(), module.get());
  EXPECT_TRUE(module->Init());
  auto core = static_cast<const PPB_Core*>(module->GetBrowserInterface("PPB_Core;1.0"));
  ASSERT_NE(core, nullptr);
  EXPECT_GT(core->GetTimeTicks(), 0.0);
  EXPECT_EQ(module->GetBrowserInterface("PPB_Nothing;1.0"), nullptr);

  std::unique_ptr<pp::Instance> instance(module->CreateInstance(3));
  // Instance id 3 must lead back through the module to the same object.
  ASSERT_TRUE(instance->Init(0, nullptr, nullptr));
  EXPECT_EQ(module->InstanceForPPInstance(3), instance.get());
  EXPECT_EQ(static_cast<pp::Instance*>(BaseInstance::s_instance_), instance.get());

  vantle_test::TempDir store("vantle-module");
  pp_stub::SetPersistentRoot(store.path());
  pp::VarDictionary init;
  init.Set("action", "init");
  init.Set("data", pp::VarDictionary());
  instance->HandleMessage(init);
  pp::VarDictionary unknown;
  unknown.Set("action", "fetchCoffee");
  unknown.Set("data", pp::VarDictionary());
  instance->HandleMessage(unknown);
  // Drains the stub's pending work before the collected replies and console lines are read.
  pp_stub::RunUntilIdle();
  // Only the init message is answered; the unknown action gets no reply, just one console line.
  EXPECT_EQ(Replies(),
            std::vector<std::string>{
                "{\"errorCode\":\"none\",\"errorDetails\":\"\",\"event\":\"initComplete\"}"});
  ASSERT_EQ(Console().size(), 1u);
  EXPECT_EQ(Console()[0].second, "No handler for message: fetchCoffee");
  instance.reset();
  EXPECT_EQ(BaseInstance::s_instance_, nullptr);
  pp_stub::SetPersistentRoot("");
}

}  // namespace

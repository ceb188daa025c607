#pragma once
// The command bridge in tests: a stand-in of the shell that records what the commands asked of it,
// and a fixture that sends a page's calls and runs their tasks until each is answered.
// Link the test with bz_shell_core and bz_test_helpers.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/shell_core/komutlar/command_access.h"
#include "main/shell_core/komutlar/command_dispatcher.h"
#include "main/shell_core/komutlar/tab_tables.h"
#include "ortak/json.h"

namespace bz::testing {

class RecordingShell final : public app::ShellServices {
 public:
  void notify_user(const std::string& title, const std::string& body) override {
    notifications.push_back(title + "|" + body);
  }
  bool open_url(const std::string& address) override {
    opened.push_back(address);
    return opener_works;
  }
  void close_window_soon(const std::string& label) override { closed.push_back(label); }
  Result<void> window_call(std::string_view call, const std::string& label) override {
    window_calls.push_back(std::string(call) + " " + label);
    if (label != "main") return fail("window not found");
    return {};
  }
  void open_remote_view(app::RemoteViewRequest request, app::Reply reply) override {
    remote_views.push_back(std::move(request));
    reply(app::CommandAnswer::result(nullptr));
  }
  void pick_file(const std::string& title, FileChosen chosen) override {
    picked.push_back(title);
    chosen(pick_answer);
  }
  bool open_folder(const std::filesystem::path& folder) override {
    std::lock_guard lock(mutex);
    folders.push_back(folder);
    return true;
  }
  bool show_item(const std::filesystem::path& item) override {
    std::lock_guard lock(mutex);
    items.push_back(item);
    return true;
  }
  bool open_document(const std::filesystem::path& document, std::string_view mime) override {
    std::lock_guard lock(mutex);
    documents.push_back(document.string() + "|" + std::string(mime));
    return opener_works;
  }
  void show_main_window() override {}

  std::vector<std::string> notifications, opened, closed, window_calls;
  std::vector<app::RemoteViewRequest> remote_views;
  std::vector<std::string> picked, documents;
  std::vector<std::filesystem::path> folders, items;  // the openers run on worker threads too
  std::optional<std::filesystem::path> pick_answer;
  std::mutex mutex;
  bool opener_works = true;  // what open_url and open_document answer
};

class ShellCommandTest : public ::testing::Test {
 protected:
  // `label`: the calling window when a call names none.
  explicit ShellCommandTest(std::string label = "uzak-1") : label_(std::move(label)) {
    context_.shell = &shell_;
    context_.executor = io_.get_executor();
  }
  // The tab states that calls of the two remote views made go with the test.
  ~ShellCommandTest() override {
    for (const char* tab : {"uzak-1", "uzak-2"}) app::close_tab_state(tab, tab);
  }

  // Sends a call down the whole road (grant, dispatcher) and runs the tasks until it is answered.
  app::CommandAnswer call(const std::string& name, Json args, std::optional<std::string> label = {},
                          bool own_origin = true) {
    app::Dispatcher dispatcher = [this](app::CommandCall c, app::Reply r) {
      ++dispatched_;
      return app::command_dispatcher(context_, std::move(c), std::move(r));
    };
    return run(name, [&](app::Reply reply) {
      app::route_call(app::command_access_table(), context_, dispatcher,
                      app::CommandCall{name, std::move(args), label.value_or(label_)}, own_origin,
                      std::move(reply));
    });
  }

  // Hands a call to the dispatcher past the grant: what the commands check of their callers
  // themselves.
  app::CommandAnswer dispatch(const std::string& name, Json args,
                              std::optional<std::string> label = {}) {
    return run(name, [&](app::Reply reply) {
      app::command_dispatcher(context_,
                              app::CommandCall{name, std::move(args), label.value_or(label_)},
                              std::move(reply));
    });
  }

  static std::string text(const app::CommandAnswer& answer) {
    return answer.value.is_string() ? answer.value.get<std::string>() : dump_json(answer.value);
  }

  asio::io_context io_;
  RecordingShell shell_;
  app::CommandContext context_;
  int dispatched_ = 0;  // calls that reached the dispatcher through `call`

 private:
  template <class Send>
  app::CommandAnswer run(const std::string& name, Send send) {
    std::optional<app::CommandAnswer> answer;
    send([&](app::CommandAnswer a) { answer = std::move(a); });
    io_.restart();
    io_.run();
    EXPECT_TRUE(answer.has_value()) << name;
    return answer.value_or(app::CommandAnswer::rejection("no answer"));
  }

  std::string label_;
};

}  // namespace bz::testing

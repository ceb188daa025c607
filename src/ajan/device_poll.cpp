#include "ajan/device_poll.h"

#include <iostream>
#include <utility>

#include "ajan/agent_x_display.h"
#include "ajan/connection_bar_start.h"
#include "ajan/device_poll_pass.h"
#include "ev/cihaz/api_client.h"
#include "ev/cihaz/device_state.h"
#include "ev/host/host_program.h"
#include "ev/mod/host_session.h"
#include "ev/mod/session_api.h"
#include "ev/sistem/system_info.h"
#include "ev/uyandir/wake_on_lan.h"
#include "ortak/process_mode.h"

namespace bz::ajan {
namespace {

DevicePollDeps program_poll_deps() {
  DevicePollDeps deps;
  deps.load_record = [] { return cihaz::load_device_record(); };
  deps.access_open = [] { return cihaz::device_access_open(); };
  deps.post = [](const Json& body) { return cihaz::api_post(POLL_PATH, body, POLL_TIMEOUT_S); };
  deps.save_record = [](const cihaz::DeviceRecord& record) {
    [[maybe_unused]] const Result<void> saved = cihaz::save_device_record(record);
  };
  deps.forget_device = [] {
    cihaz::set_help_key(std::nullopt);
    [[maybe_unused]] const Result<void> removed = cihaz::remove_user_device_record();
  };
  deps.os_name = [] { return sistem::os_name(); };
  deps.hardware_summary = [] { return sistem::quick_system_summary(); };
  deps.lan_survey = [] { return uyandir::survey_wake_adapters(); };
  deps.start_wake = [](Json order) { uyandir::start_wake_on_lan(std::move(order)); };
  deps.spawn_session = [](Json request, std::shared_ptr<mod::SupportSession> session) {
    // The desktop may have started or replaced its X server since the agent started: every X
    // connection of this session (bar, drawing, clipboard, capture, input) goes to the display
    // its sources name now.
    if (agent_mode()) std::cerr << "ajan: " << take_agent_x_display() << std::endl;
    mod::spawn_host_session(std::move(request), std::move(session),
                            host::program_host_session_deps());
  };
  deps.refuse_busy = [](std::string session_key) {
    mod::spawn_close_session_busy(std::move(session_key));
  };
  deps.clock = std::shared_ptr<const Clock>(std::shared_ptr<const Clock>{}, &program_clock());
  return deps;
}

}  // namespace

PollVariant application_poll(std::function<void(const std::string& person)> show_and_notify) {
  return PollVariant{
      .vurire = false,
      .slot = &mod::session_slot(),
      .started = [show = std::move(show_and_notify)](const std::string& person,
                                                     const std::shared_ptr<mod::SupportSession>&) {
        if (show) show(person);
      }};
}

PollVariant agent_poll(ConnectionBars& bars) {
  return PollVariant{.vurire = true,
                     .slot = &mod::agent_session_slot(),
                     .started = [&bars](const std::string& person,
                                        const std::shared_ptr<mod::SupportSession>& session) {
                       bars.start(person, session);
                     }};
}

std::string connection_notice_body(const std::string& person) {
  return person +
         " \u2014 Bilgisayarlar\u0131m. \u0130stemiyorsan\u0131z \"Ba\u011flant\u0131y\u0131 "
         "kes\"e bas\u0131n.";
}

void device_poll_loop(PollVariant variant) {
  DevicePoll poll(std::move(variant), program_poll_deps());
  for (;;) poll.pass();
}

}  // namespace bz::ajan

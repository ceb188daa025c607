# Seconds the slowest tests take in a whole test run (ctest's own cost data of two fresh clones on
# an 8-core machine, the larger figure, rounded; the sanitizer build's tests run slower). ctest -j
# starts the tests with the highest COST first, so a fresh clone's run does not end waiting on a
# long test it happened to start last; the figures only order the tests and limit nothing.
# The echo canceller's test measures sound in real time and keeps its place among the rest. The
# Wayland tests (once a folder of their own, declared last) are listed down to a few seconds:
# uncosted, they started together at the end of the sanitizer run and held it 20 s with the
# machine half idle.
if(BZ_SANITIZE)
  set(BZ_TEST_SECONDS
    dosya_file_channel_webrtc_test=80 shell_window_test=68 self_update_test=63
    startup_process_test=33 api_client_test=29 mod_peer_answerer_test=28
    cekirdek_skip_frame_test=26 cekirdek_nv12_test=23 gezgin_explorer_webrtc_test=23
    mod_host_session_test=23 wayland_overlay_cubuk_test=20 wayland_backend_test=18
    wayland_first_click_test=115
    ses_echo_remover_test=18 shell_process_test=18 wayland_overlay_cizim_test=16
    webrtc_prepare_exit_test=14 shell_commands_test=14
    vurire_self_test_test=13 wayland_portal_test=13 wayland_app_activation_test=10
    wayland_portal_end_test=9 wayland_two_monitors_test=9 wayland_compositor_end_test=8
    yazici_virtual_printer_test=7 wayland_clipboard_test=7 pipewire_cursor_test=7)
else()
  set(BZ_TEST_SECONDS
    e2e_peer_connection=186 e2e_team_four_hosts=177 e2e_remote_view_pages=165 e2e_files_browser=138
    e2e_agent_restart=93 e2e_reconnection_soak=91 e2e_main_page_host=81 e2e_remote_view_controls=64
    e2e_remote_view_wayland=58 e2e_app_files=52 e2e_app_support=50 e2e_main_page_account=48 e2e_app_tabs=41 e2e_team_page=35
    e2e_explorer=34 e2e_host_tools=220 e2e_agent=29 e2e_clipboard=24 e2e_bulk_command_tab=24
    e2e_connected_session=23 e2e_app_controls=22 e2e_remote_view_browser=38 e2e_app_no_tray=21
    mod_peer_answerer_test=21 e2e_app_team=21 e2e_printer=20 e2e_connection_bar=19
    e2e_main_page_injection=19 e2e_files_page=17 wayland_overlay_cubuk_test=16 e2e_app_explorer=35
    wayland_backend_test=15 wayland_first_click_test=75 mod_host_session_test=14 shell_window_test=14
    e2e_app_window=14 api_client_test=14 gezgin_command_load_webrtc_test=160
    e2e_app_wayland_marker=45 e2e_connection_never_forms=50 e2e_remote_view_wayland_scaled=60
    e2e_remote_view_wayland_scaled_logical=70 e2e_agent_wayland=100 e2e_agent_wayland_shell=105)
endif()
# ctest's own cost data of later runs does not replace a COST set here.
function(bz_test_cost name)
  foreach(entry IN LISTS BZ_TEST_SECONDS)
    if(entry MATCHES "^${name}=([0-9]+)$")
      set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
      set_property(GLOBAL APPEND PROPERTY BZ_TESTS_COSTED ${name})
    endif()
  endforeach()
endfunction()
# A renamed test would silently lose its place at the front: every name above must be a test.
function(bz_check_test_costs)
  get_property(costed GLOBAL PROPERTY BZ_TESTS_COSTED)
  foreach(entry IN LISTS BZ_TEST_SECONDS)
    string(REGEX REPLACE "=.*" "" name "${entry}")
    if(NOT name IN_LIST costed)
      message(FATAL_ERROR "BZ_TEST_SECONDS names ${name}, which no bz_test_cost call set")
    endif()
  endforeach()
endfunction()

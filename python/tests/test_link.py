"""The module through the real library, libusb and a virtual dongle: what the
robots receive, what the library reports of them, message delivery, stop."""

import time

import mirevo
from conftest import wait_until


def command_matches(dongle, address, **fields):
    command = dongle.command(address)
    return command is not None and all(command[k] == v for k, v in fields.items())


def test_speeds_and_led_levels_reach_the_robots(dongle, robots):
    with mirevo.Link(robots):
        for i, address in enumerate(robots):
            mirevo.set_speeds(address, 10 + i, -20 - i)
            mirevo.set_rgb(address, 150, 40, i)
        for i, address in enumerate(robots):
            wait_until(lambda: command_matches(dongle, address, left=10 + i, right=-20 - i,
                                               red=100, green=40, blue=i))
        mirevo.set_left_speed(robots[0], -128)  # no magnitude of 128 on the radio: it goes out as 0
        wait_until(lambda: command_matches(dongle, robots[0], left=0))


def test_flags_and_small_leds_reach_the_robot(dongle, robots):
    a = robots[1]
    with mirevo.Link(robots):
        mirevo.reset_flag_tx(a)
        mirevo.turn_on_front_irs(a)
        mirevo.enable_obstacle_avoidance(a)
        mirevo.turn_off_small_leds(a)
        mirevo.set_small_led(a, 3, True)
        mirevo.set_small_led(a, 0, True)
        mirevo.set_small_led(a, 0, False)
        mirevo.set_small_led(a, 5, 1)  # 1 and 0 as well as True and False
        mirevo.set_small_led(a, 5, 0)
        assert mirevo.get_flag_tx(a, 0) == 0x42
        wait_until(lambda: command_matches(dongle, a, first_flags=0x42, small_leds=0x08))
        mirevo.start_odometry_calibration(a)
        wait_until(lambda: command_matches(dongle, a, second_flags=0x01))
        wait_until(lambda: mirevo.get_flag_tx(a, 1) == 0)  # withdrawn after three packets
        mirevo.set_speeds(a, 30, 30)
        mirevo.enable_sleep(a)  # clears the other bits; the slot carries only the flag byte
        wait_until(lambda: command_matches(dongle, a, first_flags=0x08, left=0, right=0, small_leds=0))
        mirevo.disable_sleep(a)
        wait_until(lambda: command_matches(dongle, a, first_flags=0x00, left=30, right=30, small_leds=0x08))


def expected_report(values):
    return {
        "proximity": values["prox"], "proximity_ambient": values["prox_ambient"],
        "ground": values["ground"], "ground_ambient": values["ground_ambient"],
        "acc": (values["acc_x"], values["acc_y"], values["acc_z"]),
        "odometry": (values["x"], values["y"], int(values["theta_tenths"] / 10)),
        "steps": (values["left_steps"], values["right_steps"]),
        "selector": values["selector"], "tv": values["tv_remote"], "status": values["status"],
        "battery": values["battery"],
    }


def reported(address):
    return {
        "proximity": mirevo.get_all_proximity(address),
        "proximity_ambient": mirevo.get_all_proximity_ambient(address),
        "ground": mirevo.get_all_ground(address),
        "ground_ambient": mirevo.get_all_ground_ambient(address),
        "acc": (mirevo.get_acc_x(address), mirevo.get_acc_y(address), mirevo.get_acc_z(address)),
        "odometry": mirevo.get_odometry(address),
        "steps": (mirevo.get_left_mot_steps(address), mirevo.get_right_mot_steps(address)),
        "selector": mirevo.get_selector(address), "tv": mirevo.get_tv_remote_command(address),
        "status": mirevo.get_flag_rx(address),
        "battery": mirevo.get_battery_adc(address),
    }


def test_sensor_values_of_every_robot_are_read(dongle, robots):
    with mirevo.Link(robots):
        for address in robots:
            expected = expected_report(dongle.values(address))
            wait_until(lambda: reported(address) == expected)
            values = dongle.values(address)
            assert mirevo.get_proximity(address, 7) == values["prox"][7]
            assert mirevo.get_ground_ambient(address, 2) == values["ground_ambient"][2]
            assert mirevo.get_battery_percent(address) == 50  # 857 lies half way from 780 to 934
            assert mirevo.robot_is_charging(address) and mirevo.robot_is_charged(address)
            assert not mirevo.button_is_pressed(address)
            assert mirevo.get_vertical_angle(address) == mirevo.compute_vertical_angle(
                values["acc_x"], values["acc_y"])
            assert mirevo.get_rf_quality(address) == 100.0
        assert mirevo.get_rf_quality(65000) == -1.0


def test_all_robot_calls_follow_robot_id_order(dongle, robots):
    with mirevo.Link(robots):
        count = len(robots)
        assert mirevo.registered_count() == count
        mirevo.set_left_speed_for_all([5 * i for i in range(count)])
        mirevo.set_right_speed_for_all([-5 * i for i in range(count)])
        assert mirevo.set_green_for_all([200] + [i for i in range(1, count)]) == [100] + list(range(1, count))
        for i, address in enumerate(robots):
            wait_until(lambda: command_matches(dongle, address, left=5 * i, right=-5 * i,
                                               green=100 if i == 0 else i))
        expected = [dongle.values(a)["ground"] for a in robots]
        wait_until(lambda: mirevo.get_all_ground_from_all() == expected)
        assert mirevo.get_all_proximity_from_all() == [dongle.values(a)["prox"] for a in robots]


def test_a_message_is_delivered_and_leaves_only_its_robot_registered(dongle, robots):
    a, b = robots[0], robots[1]
    with mirevo.Link(robots):
        assert mirevo.send_message_to_robot(a, 10, 20, 30, (0x02, 0x00), 15, -15, 0x81, 2_000_000)
        assert command_matches(dongle, a, red=10, green=20, blue=30, first_flags=0x02,
                               left=15, right=-15, small_leds=0x81)
        assert mirevo.registered_count() == 1
        assert mirevo.get_id_from_address(b) == -1
        assert mirevo.message_is_sent(a) == 1
        assert mirevo.message_is_sent(b) == -1

        started = time.monotonic()
        assert not mirevo.send_message_to_robot(65001, 0, 0, 0, (0, 0), 0, 0, 0, 50_000)
        assert time.monotonic() - started >= 0.05

        mirevo.set_robot_addresses(robots)
        assert mirevo.wait_for_update(b, 2_000_000)
        mirevo.stop_transfer_data()
        mirevo.resume_transfer_data()
        assert mirevo.wait_for_update(b, 2_000_000)


def test_leaving_the_link_stops_the_robots_and_the_exchanges(dongle, robots):
    with mirevo.Link(robots) as link:
        assert link.running
        for address in robots:
            mirevo.set_speeds(address, 40, 40)
        for address in robots:
            wait_until(lambda: command_matches(dongle, address, left=40, right=40))
    assert not link.running
    for address in robots:
        assert command_matches(dongle, address, left=0, right=0)
    seen = dongle.packets()
    time.sleep(0.05)  # a dozen packet intervals: a running link would have sent more
    assert dongle.packets() == seen


def test_the_four_robot_interface(dongle, robots):
    mirevo.open_robot_comm()
    try:
        for robot_id in range(4):
            mirevo.set_robot_address(robot_id, robots[robot_id])
        mirevo.set_left_speed4([1, 2, 3, -4])
        mirevo.set_right_speed4([-1, -2, -3, 4])
        assert mirevo.set_red4([150, 100, 0, 255]) == [100, 100, 0, 100]
        for i, red in enumerate([100, 100, 0, 100]):
            wait_until(lambda: command_matches(dongle, robots[i], left=[1, 2, 3, -4][i],
                                               right=[-1, -2, -3, 4][i], red=red))
        expected = [dongle.values(a)["prox"] for a in robots[:4]]
        wait_until(lambda: mirevo.get_all_proximity4() == expected)
        assert mirevo.get_all_ground_ambient4() == [dongle.values(a)["ground_ambient"] for a in robots[:4]]
        mirevo.reset_tx_flag(robots[0])
        wait_until(lambda: mirevo.message_is_sent(robots[0]) == 1)
    finally:
        mirevo.set_left_speed4([0, 0, 0, 0])
        mirevo.set_right_speed4([0, 0, 0, 0])
        mirevo.close_robot_comm()


def test_the_dongle_status_follows_the_link_and_the_plug(dongle, robots):
    assert not mirevo.dongle_is_connected()
    dongle.unplug()
    try:
        with mirevo.Link(robots, stop_robots=False) as link:
            assert not link.connected  # no dongle to open
    finally:
        dongle.replug()
    with mirevo.Link(robots, stop_robots=False) as link:
        assert link.connected
        dongle.unplug()
        wait_until(lambda: not link.connected)
        dongle.replug()
    assert not mirevo.dongle_is_connected()


def test_the_log_handler_gets_every_line_and_none_puts_them_back(dongle, robots, capfd):
    lines = []
    mirevo.set_log_handler(lambda level, line: lines.append((level, line)))
    dongle.unplug()
    try:
        with mirevo.Link(robots, stop_robots=False):
            wait_until(lambda: ((mirevo.LOG_ERROR, "receive error!") in lines))
            assert mirevo.get_link_error() == mirevo.LINK_NO_DONGLE
            assert mirevo.get_robot_count() == len(robots)
    finally:
        mirevo.set_log_handler(None)
        dongle.replug()
    assert lines[0] == (mirevo.LOG_WARNING, "Could not find/open device")
    assert lines[1][0] == mirevo.LOG_INFO and "mirevo-sim" in lines[1][1]
    printed = capfd.readouterr()
    assert "error!" not in printed.out and "Could not find" not in printed.err

    dongle.unplug()
    try:
        with mirevo.Link(robots, stop_robots=False):
            pass
    finally:
        dongle.replug()
    assert "Could not find/open device" in capfd.readouterr().err


def test_the_link_error_clears_once_the_dongle_is_back(dongle, robots):
    dongle.unplug()
    plugged = False
    try:
        with mirevo.Link(robots, stop_robots=False):
            assert mirevo.get_link_error() == mirevo.LINK_NO_DONGLE
            dongle.replug()
            plugged = True
            wait_until(lambda: mirevo.get_link_error() == mirevo.LINK_OK)
    finally:
        if not plugged:
            dongle.replug()


def test_a_packet_trace_records_the_link_and_a_bad_file_is_refused(dongle, robots, tmp_path, capfd):
    trace = tmp_path / "run.pcap"
    with mirevo.Link(robots):
        assert mirevo.start_packet_trace(trace)
        wait_until(lambda: trace.stat().st_size > 24 + 2 * 64 + 18 + 4 * 64)  # the file header, the descriptor, exchanges
        mirevo.stop_packet_trace()
        assert not mirevo.start_packet_trace(tmp_path / "missing" / "run.pcap")
    assert trace.read_bytes()[:4] == bytes([0xD4, 0xC3, 0xB2, 0xA1])  # pcap, little-endian
    assert capfd.readouterr().err.count("cannot write the packet trace") == 1

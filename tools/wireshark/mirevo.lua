-- Wireshark dissector for the mirevo radio dongle (USB 0x1915:0x0101): the
-- 64-byte command packets on bulk endpoint 0x01 and the reply packets on 0x81,
-- decoded slot by slot as the PC library encodes and decodes them.
--
-- Load it with  wireshark -X lua_script:mirevo.lua  (or tshark), or copy it
-- into Wireshark's personal plugins folder. Captures that hold the dongle's
-- device descriptor (the library's traces begin with it) are decoded by
-- vendor and product; others (mirevo-sim --pcap among them) through the
-- heuristic below (a command packet starts with the marker 0x27), or with
-- Decode As... > USB device > mirevo.

local mirevo = Proto("mirevo", "Mirevo dongle protocol")

local PACKET_MARKER = 0x27
local COMMAND_SLOT_SIZE, REPLY_SLOT_SIZE = 15, 16

local reply_types = {
    [0] = "missed", [1] = "missed", [2] = "missed",
    [3] = "proximity and status",
    [4] = "proximity 4, ground, accelerometer x/y, TV remote",
    [5] = "ambient proximity and selector",
    [6] = "ambient proximity 4, ambient ground, accelerometer z, battery",
    [7] = "motor steps and odometry",
}
local function reply_type_name(t)
    return reply_types[t] or "no known payload"
end
local reply_type_strings = {}
for t = 0, 255 do reply_type_strings[t] = reply_type_name(t) end
local short_names = { [3] = "prox", [4] = "ground", [5] = "ambient", [6] = "battery", [7] = "odometry" }

local F = {
    marker = ProtoField.uint8("mirevo.marker", "Packet marker", base.HEX),
    slot = ProtoField.uint8("mirevo.slot", "Slot"),
    address = ProtoField.uint16("mirevo.address", "Robot address"),
    sleep_form = ProtoField.bool("mirevo.sleep_form", "Sleep form (only the first flag byte and the address)"),
    red = ProtoField.uint8("mirevo.led.red", "Red"),
    green = ProtoField.uint8("mirevo.led.green", "Green"),
    blue = ProtoField.uint8("mirevo.led.blue", "Blue"),
    speed_left = ProtoField.int16("mirevo.speed.left", "Left speed"),
    speed_right = ProtoField.int16("mirevo.speed.right", "Right speed"),
    speed_byte = ProtoField.uint8("mirevo.speed.byte", "Speed byte", base.HEX),
    small_leds = ProtoField.uint8("mirevo.small_leds", "Small LEDs", base.HEX),
    flags1 = ProtoField.uint8("mirevo.flags1", "First flag byte", base.HEX),
    f1_back_ir = ProtoField.bool("mirevo.flags1.back_ir", "Back IR on", 8, nil, 0x01),
    f1_front_ir = ProtoField.bool("mirevo.flags1.front_irs", "Front IRs on", 8, nil, 0x02),
    f1_tv = ProtoField.bool("mirevo.flags1.tv_remote", "TV remote enabled", 8, nil, 0x04),
    f1_sleep = ProtoField.bool("mirevo.flags1.sleep", "Sleep", 8, nil, 0x08),
    f1_calib = ProtoField.bool("mirevo.flags1.calibrate_sensors", "Sensor calibration request", 8, nil, 0x10),
    f1_bit5 = ProtoField.bool("mirevo.flags1.bit5", "Bit 5 (no meaning assigned)", 8, nil, 0x20),
    f1_obstacle = ProtoField.bool("mirevo.flags1.obstacle_avoidance", "Obstacle avoidance on", 8, nil, 0x40),
    f1_cliff = ProtoField.bool("mirevo.flags1.cliff_avoidance", "Cliff avoidance on", 8, nil, 0x80),
    flags2 = ProtoField.uint8("mirevo.flags2", "Second flag byte", base.HEX),
    f2_odom = ProtoField.bool("mirevo.flags2.calibrate_odometry", "Odometry calibration request", 8, nil, 0x01),
    f2_rest = ProtoField.uint8("mirevo.flags2.unassigned", "Bits 1-7 (no meaning assigned)", base.HEX, nil, 0xFE),
    unused = ProtoField.bytes("mirevo.unused", "Bytes never written (0)"),

    reply_type = ProtoField.uint8("mirevo.reply.type", "Reply type", base.DEC, reply_type_strings),
    missed = ProtoField.bool("mirevo.reply.missed", "Missed reply (no sensor value changes)"),
    not_received = ProtoField.bool("mirevo.reply.not_received", "Not received (reads as a missed reply)"),
    cut_short = ProtoField.uint8("mirevo.reply.received", "Payload bytes received (the rest stays as the last reply left it)"),
    prox = ProtoField.int32("mirevo.prox", "Proximity"),
    prox_ambient = ProtoField.int32("mirevo.prox_ambient", "Ambient proximity"),
    ground = ProtoField.int32("mirevo.ground", "Ground"),
    ground_ambient = ProtoField.int32("mirevo.ground_ambient", "Ambient ground"),
    acc_x = ProtoField.int32("mirevo.acc.x", "Accelerometer x"),
    acc_y = ProtoField.int32("mirevo.acc.y", "Accelerometer y"),
    acc_z = ProtoField.int32("mirevo.acc.z", "Accelerometer z"),
    tv_remote = ProtoField.uint8("mirevo.tv_remote", "TV remote code"),
    selector = ProtoField.uint8("mirevo.selector", "Selector"),
    battery = ProtoField.uint32("mirevo.battery", "Battery reading (as stored, unsigned)"),
    status = ProtoField.uint8("mirevo.status", "Status", base.HEX),
    st_charging = ProtoField.bool("mirevo.status.charging", "Charging", 8, nil, 0x01),
    st_button = ProtoField.bool("mirevo.status.button", "Button pressed", 8, nil, 0x02),
    st_charged = ProtoField.bool("mirevo.status.charged", "Charged", 8, nil, 0x04),
    st_rest = ProtoField.uint8("mirevo.status.unassigned", "Bits 3-7 (not interpreted)", base.HEX, nil, 0xF8),
    steps_left = ProtoField.int32("mirevo.steps.left", "Left motor steps"),
    steps_right = ProtoField.int32("mirevo.steps.right", "Right motor steps"),
    theta = ProtoField.int32("mirevo.odom.theta", "Heading (as stored: tenths / 10, toward zero)"),
    theta_tenths = ProtoField.int16("mirevo.odom.theta_tenths", "Heading in tenths"),
    pos_x = ProtoField.int32("mirevo.odom.x", "Position x"),
    pos_y = ProtoField.int32("mirevo.odom.y", "Position y"),
    payload = ProtoField.bytes("mirevo.reply.payload", "Payload"),
}
local field_list = {}
for _, field in pairs(F) do field_list[#field_list + 1] = field end
mirevo.fields = field_list

-- Where a packet breaks the protocol: shown in Analyze > Expert Information
-- and found with the filter  _ws.expert && mirevo.
local E = {
    bad_marker = ProtoExpert.new("mirevo.bad_marker", "Command packet without the marker 0x27",
        expert.group.MALFORMED, expert.severity.ERROR),
    short_command = ProtoExpert.new("mirevo.short_command", "Command packet shorter than the marker and four slots",
        expert.group.MALFORMED, expert.severity.ERROR),
    written_unused = ProtoExpert.new("mirevo.written_unused", "Bytes that are never written are not 0",
        expert.group.PROTOCOL, expert.severity.WARN),
    unknown_reply = ProtoExpert.new("mirevo.unknown_reply", "Reply type with no known payload",
        expert.group.PROTOCOL, expert.severity.WARN),
    reply_without_command = ProtoExpert.new("mirevo.reply_without_command",
        "Reply without a command packet before it: its slots belong to no known robot",
        expert.group.SEQUENCE, expert.severity.WARN),
}
mirevo.experts = { E.bad_marker, E.short_command, E.written_unused, E.unknown_reply, E.reply_without_command }

local usb_transfer_type = Field.new("usb.transfer_type")
local usb_direction = Field.new("usb.endpoint_address.direction")
local usb_endpoint = Field.new("usb.endpoint_address.number")
local usb_bus = Field.new("usb.bus_id")
local usb_device = Field.new("usb.device_address")

-- Per device (bus.address): the frame number and robot addresses of its last
-- command packet in capture order, which a reply's slots belong to. Each
-- reply keeps what it found, so that a frame dissected again, out of order or
-- in tshark's second pass (which starts again from init), reads the same.
local last_command = {}
local reply_addresses = {}  -- frame number -> the four addresses, or false: no command before it
local known_dongles = {}

local function device_key()
    local bus, device = usb_bus(), usb_device()
    return (bus and bus.value or 0) .. "." .. (device and device.value or 0)
end

function mirevo.init()
    last_command, reply_addresses, known_dongles = {}, {}, {}
end

local function is_in()
    local direction = usb_direction()
    return direction ~= nil and direction.value == 1
end

-- The speed byte as the program set it: bit 7 set for 0..127, else the
-- magnitude of a negative speed; 0x00 is -128 (whose magnitude wraps to 0).
local function speed_value(byte)
    if byte >= 0x80 then return byte - 0x80 end
    if byte == 0 then return -128 end
    return -byte
end

local function add_speed(tree, field, range)
    local byte = range:uint()
    local item = tree:add(field, range, speed_value(byte))
    item:append_text(string.format(" (byte 0x%02x)", byte))
    if byte == 0 then item:append_text(": the robot reads a magnitude of 0") end
end

local function add_flag_byte(tree, field, bits, range)
    local item = tree:add(field, range)
    for _, bit in ipairs(bits) do item:add(bit, range) end
end

-- Bytes the library never writes: 0, or the packet breaks the protocol.
local function add_unused(tree, range)
    local item = tree:add(F.unused, range)
    if range:bytes():tohex():find("[^0]") then item:add_proto_expert_info(E.written_unused) end
end

local function dissect_command_slot(tvb, tree, k)
    local base = 1 + COMMAND_SLOT_SIZE * k
    local s = tvb(base, COMMAND_SLOT_SIZE)
    local address = tvb(base + 13, 2):uint()
    local first = tvb(base + 3, 1):uint()
    local sleeping = bit32.band(first, 0x08) ~= 0 and tvb(base, 3):bytes():tohex() == "000000"
        and tvb(base + 4, 4):bytes():tohex() == "00000000"
    local slot = tree:add(mirevo, s, string.format("Slot %d: robot %d", k, address))
    slot:add(F.slot, k):set_generated()
    slot:add(F.address, tvb(base + 13, 2))
    local flags1 = { F.f1_back_ir, F.f1_front_ir, F.f1_tv, F.f1_sleep, F.f1_calib, F.f1_bit5, F.f1_obstacle,
                     F.f1_cliff }
    slot:add(F.sleep_form, sleeping):set_generated()
    if sleeping then
        slot:append_text(", asleep")
        add_flag_byte(slot, F.flags1, flags1, tvb(base + 3, 1))
    else
        slot:add(F.red, tvb(base, 1))
        slot:add(F.blue, tvb(base + 1, 1))
        slot:add(F.green, tvb(base + 2, 1))
        add_flag_byte(slot, F.flags1, flags1, tvb(base + 3, 1))
        add_speed(slot, F.speed_right, tvb(base + 4, 1))
        add_speed(slot, F.speed_left, tvb(base + 5, 1))
        slot:add(F.small_leds, tvb(base + 6, 1))
        add_flag_byte(slot, F.flags2, { F.f2_odom, F.f2_rest }, tvb(base + 7, 1))
        slot:append_text(string.format(", speeds %d/%d, RGB %d/%d/%d", speed_value(tvb(base + 5, 1):uint()),
            speed_value(tvb(base + 4, 1):uint()), tvb(base, 1):uint(), tvb(base + 2, 1):uint(),
            tvb(base + 1, 1):uint()))
    end
    add_unused(slot, tvb(base + 8, 5))
    return address
end

local function dissect_command(tvb, pinfo, tree)
    local root = tree:add(mirevo, tvb(), "Mirevo command packet")
    root:add(F.marker, tvb(0, 1))
    local addresses = {}
    for k = 0, 3 do addresses[k + 1] = dissect_command_slot(tvb, root, k) end
    if tvb:len() > 61 then add_unused(root, tvb(61, tvb:len() - 61)) end
    local key = device_key()
    local last = last_command[key]
    if last == nil or pinfo.number > last.frame then last_command[key] = { frame = pinfo.number, addresses = addresses } end
    pinfo.cols.info:set("Commands to " .. table.concat(addresses, ", "))
end

-- Signed 16-bit, low byte first, widened with its sign: as the library stores it.
local function int16_at(tvb, offset)
    return tvb(offset, 2):le_int()
end

local function add_value(tree, field, tvb, offset, size)
    if offset + size > tvb:len() then return end
    tree:add_le(field, tvb(offset, size), size == 4 and tvb(offset, 4):le_int() or int16_at(tvb, offset))
end

-- One of a robot's several sensors of a kind, labelled with its index.
local function add_indexed(tree, field, label, tvb, offset, index)
    if offset + 2 > tvb:len() then return end
    local value = int16_at(tvb, offset)
    tree:add_le(field, tvb(offset, 2), value, string.format("%s %d: %d", label, index, value))
end

-- Payload offsets of the proximity-like values: bytes 1-2 hold sensor 0, ...,
-- bytes 9-10 sensor 5 (sensor 4 comes with the following reply type).
local ALL_BUT_SENSOR_4 = { 0, 1, 2, 3, 5, 6, 7 }

local function dissect_payload(tvb, slot, base, t)
    local function at(n) return base + n end
    local function byte_field(field, n)
        if at(n) < tvb:len() then slot:add(field, tvb(at(n), 1)) end
    end
    if t == 3 then
        for i, sensor in ipairs(ALL_BUT_SENSOR_4) do add_indexed(slot, F.prox, "Proximity", tvb, at(2 * i - 1), sensor) end
        if at(15) < tvb:len() then
            local status = slot:add(F.status, tvb(at(15), 1))
            for _, bit in ipairs({ F.st_charging, F.st_button, F.st_charged, F.st_rest }) do status:add(bit, tvb(at(15), 1)) end
        end
    elseif t == 4 then
        add_indexed(slot, F.prox, "Proximity", tvb, at(1), 4)
        for i = 0, 3 do add_indexed(slot, F.ground, "Ground", tvb, at(3 + 2 * i), i) end
        add_value(slot, F.acc_x, tvb, at(11), 2)
        add_value(slot, F.acc_y, tvb, at(13), 2)
        byte_field(F.tv_remote, 15)
    elseif t == 5 then
        for i, sensor in ipairs(ALL_BUT_SENSOR_4) do
            add_indexed(slot, F.prox_ambient, "Ambient proximity", tvb, at(2 * i - 1), sensor)
        end
        byte_field(F.selector, 15)
    elseif t == 6 then
        add_indexed(slot, F.prox_ambient, "Ambient proximity", tvb, at(1), 4)
        for i = 0, 3 do add_indexed(slot, F.ground_ambient, "Ambient ground", tvb, at(3 + 2 * i), i) end
        add_value(slot, F.acc_z, tvb, at(11), 2)
        if at(14) < tvb:len() then
            local raw = int16_at(tvb, at(13))
            slot:add_le(F.battery, tvb(at(13), 2), raw < 0 and raw + 4294967296 or raw)
                :append_text(string.format(" (reading %d)", raw))
        end
    elseif t == 7 then
        add_value(slot, F.steps_left, tvb, at(1), 4)
        add_value(slot, F.steps_right, tvb, at(5), 4)
        if at(10) < tvb:len() then
            local tenths = int16_at(tvb, at(9))
            local stored = tenths < 0 and -math.floor(-tenths / 10) or math.floor(tenths / 10)
            slot:add_le(F.theta, tvb(at(9), 2), stored)
            slot:add_le(F.theta_tenths, tvb(at(9), 2), tenths)
        end
        add_value(slot, F.pos_x, tvb, at(11), 2)
        add_value(slot, F.pos_y, tvb, at(13), 2)
    else
        slot:add(F.payload, tvb(at(1), math.min(15, tvb:len() - at(1))))
    end
end

local function dissect_reply(tvb, pinfo, tree)
    if reply_addresses[pinfo.number] == nil then
        local last = last_command[device_key()]
        reply_addresses[pinfo.number] = last ~= nil and last.frame < pinfo.number and last.addresses
    end
    local addresses = reply_addresses[pinfo.number] or nil
    local root = tree:add(mirevo, tvb(), "Mirevo reply packet")
    if not addresses then root:add_proto_expert_info(E.reply_without_command) end
    local summary = {}
    for k = 0, 3 do
        local base = REPLY_SLOT_SIZE * k
        local who = addresses and tostring(addresses[k + 1]) or "?"
        if base >= tvb:len() then
            local slot = root:add(mirevo, tvb(0, 0), string.format("Slot %d: robot %s, not received", k, who))
            slot:add(F.slot, k):set_generated()
            if addresses then slot:add(F.address, addresses[k + 1]):set_generated() end
            slot:add(F.not_received, true):set_generated()
            summary[#summary + 1] = who .. " -"
        else
            local t = tvb(base, 1):uint()
            local length = math.min(REPLY_SLOT_SIZE, tvb:len() - base)
            local slot = root:add(mirevo, tvb(base, length),
                string.format("Slot %d: robot %s, type %d: %s", k, who, t, reply_type_name(t)))
            slot:add(F.slot, k):set_generated()
            if addresses then slot:add(F.address, addresses[k + 1]):set_generated() end
            local type_item = slot:add(F.reply_type, tvb(base, 1))
            if t > 7 then type_item:add_proto_expert_info(E.unknown_reply) end
            if t < 3 then
                slot:add(F.missed, true):set_generated()
                summary[#summary + 1] = who .. " missed"
            else
                if length < REPLY_SLOT_SIZE then slot:add(F.cut_short, length - 1):set_generated() end
                if length > 1 then dissect_payload(tvb, slot, base, t) end
                summary[#summary + 1] = who .. " " .. (short_names[t] or ("type " .. t))
            end
        end
    end
    pinfo.cols.info:set("Replies " .. table.concat(summary, ", "))
end

local function looks_like_command(tvb)
    return tvb:len() >= 61 and tvb(0, 1):uint() == PACKET_MARKER
end

local BULK = 3

-- Called by the tables and by the heuristic alike; the heuristic calls this
-- function itself, since mirevo.dissector read back is the registered
-- dissector, whose call would list the protocol a second time.
local function dissect(tvb, pinfo, tree)
    -- The dongle's descriptor requests and configuration are the USB dissector's.
    local transfer_type = usb_transfer_type()
    if tvb:len() == 0 or (transfer_type ~= nil and transfer_type.value ~= BULK) then return 0 end
    pinfo.cols.protocol = "MIREVO"
    if is_in() then
        dissect_reply(tvb, pinfo, tree)
    else
        if not looks_like_command(tvb) then
            local item = tree:add(mirevo, tvb(), "Mirevo command packet without the marker 0x27 (the dongle answers it silently)")
            if tvb:len() < 61 then
                item:add_proto_expert_info(E.short_command)
            else
                item:add(F.marker, tvb(0, 1)):add_proto_expert_info(E.bad_marker)
            end
            pinfo.cols.info:set("Not a command packet")
            return tvb:len()
        end
        dissect_command(tvb, pinfo, tree)
    end
    return tvb:len()
end
mirevo.dissector = dissect

mirevo.prefs.heuristic = Pref.bool("Find the dongle by its command packets", true,
    "Decode the bulk transfers of any USB device that sends a command packet (64 bytes on endpoint 1, "
    .. "starting with 0x27), also when the capture lacks its descriptors")

-- Bulk transfers of a device that sent a command packet on endpoint 1.
local function heuristic(tvb, pinfo, tree)
    if not mirevo.prefs.heuristic then return false end
    local endpoint = usb_endpoint()
    if endpoint == nil or endpoint.value ~= 1 or tvb:len() == 0 then return false end
    if is_in() then
        if not known_dongles[device_key()] then return false end
    else
        if tvb:len() ~= 64 or not looks_like_command(tvb) then return false end
        known_dongles[device_key()] = true
    end
    dissect(tvb, pinfo, tree)
    return true
end

DissectorTable.get("usb.product"):add(0x19150101, mirevo)
DissectorTable.get("usb.device"):add_for_decode_as(mirevo)
mirevo:register_heuristic("usb.bulk", heuristic)

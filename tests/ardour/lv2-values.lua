-- Run by lv2-values.sh inside Ardour's headless Lua host: puts the LV2 on a track,
-- prints the values Ardour shows for its parameters, sets two of them, saves, reloads
-- the session and prints the values again. Lines: "<stage> <control> <value>".

local function env(name)
	local v = os.getenv(name)
	if v == nil or v == "" then error("missing environment variable " .. name) end
	return v
end
local function die(msg)
	io.stderr:write("lv2-values: ERROR: " .. msg .. "\n")
	os.exit(2)
end

local dir, name, uri = env("LV_SESSION_DIR"), env("LV_SESSION_NAME"), env("LV_URI")

local be = AudioEngine:set_backend("None (Dummy)", "", "")
if be:isnil() then die("no Dummy backend") end
be:set_device_name("Silence")
AudioEngine:set_sample_rate(48000)
AudioEngine:set_buffer_size(1024)
if AudioEngine:start(false) ~= 0 then die("cannot start the engine") end

-- The plug-in's own controls: control ports (PluginAutomation) or, for a plug-in that
-- offers patch properties, those (PluginPropertyAutomation, unbound in Ardour 7.3's Lua).
local function properties(proc)
	local found = {}
	local auto = proc:to_automatable()
	for ep in auto:all_automatable_params():iter() do
		local t = ep:type()
		if t == ARDOUR.AutomationType.PluginAutomation or t == (ARDOUR.AutomationType.PluginPropertyAutomation or 8) then
			local ac = auto:automation_control(ep, false)
			if not ac:isnil() then
				found[#found + 1] = { key = string.gsub(ac:name(), " ", "_"), ac = ac }
			end
		end
	end
	return found
end

local function report(stage, proc)
	ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
	for _, p in ipairs(properties(proc)) do
		io.stdout:write(string.format("%s %s %g\n", stage, p.key, p.ac:get_value()))
	end
	io.stdout:flush()
end

if not load_session(dir, name) then die("cannot load the session") end
local tl = Session:new_audio_track(2, 2, nil, 1, "Bass", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
if tl:size() ~= 1 then die("cannot add a track") end
tl = nil
local track = Session:route_by_name("Bass")
local proc = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
if proc:isnil() then die("plug-in " .. uri .. " not found") end
if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then die("cannot insert the plug-in") end

report("fresh", proc)
for _, p in ipairs(properties(proc)) do
	if p.key == "Target_Weight" then p.ac:set_value(-30, PBD.GroupControlDisposition.NoGroup) end
	if p.key == "Max_Correction" then p.ac:set_value(9, PBD.GroupControlDisposition.NoGroup) end
end
report("changed", proc)

Session:save_state("", false, false, false, false, false)
proc = nil; track = nil
collectgarbage()
close_session()

if not load_session(dir, name) then die("cannot reload the session") end
track = Session:route_by_name("Bass")
proc = track:nth_plugin(0)
if proc:isnil() then die("the plug-in is gone after the reload") end
report("reloaded", proc)
proc = nil; track = nil
collectgarbage()
close_session()

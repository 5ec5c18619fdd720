-- Run by state-check.sh inside Ardour's headless Lua host: loads a kept session whose
-- plug-in state was replaced, exports its range as the plug-in now plays it, saves the
-- session (Ardour asks the plug-in for its state again) and closes.

local function env(name)
	local v = os.getenv(name)
	if v == nil or v == "" then error("missing environment variable " .. name) end
	return v
end
local function die(msg)
	io.stderr:write("reload-export: ERROR: " .. msg .. "\n")
	os.exit(2)
end

local be = AudioEngine:set_backend("None (Dummy)", "", "")
if be:isnil() then die("no Dummy backend") end
be:set_device_name("Silence")
AudioEngine:set_sample_rate(tonumber(env("RE_RATE")))
AudioEngine:set_buffer_size(1024)
if AudioEngine:start(false) ~= 0 then die("cannot start the engine") end

if not load_session(env("RE_SESSION_DIR"), "render") then die("cannot load the session") end
local track = Session:route_by_name("Render")
if track:isnil() then die("no track") end
local proc = track:nth_plugin(0)
if proc:isnil() then die("the plug-in is gone after the reload") end
ARDOUR.LuaAPI.wait_for_process_callback(4, 2000)
local pi = proc:to_plugininsert()
io.stdout:write(string.format("LATENCY_SAMPLES=%d\n", pi:signal_latency()))

local ex = Session:simple_export()
ex:set_folder(env("RE_OUT_DIR"))
ex:set_name("render")
ex:set_range(0, tonumber(env("RE_NFRAMES")))
if not ex:set_preset(env("RE_EXPORT_PRESET")) then die("no export preset") end
if not ex:check_outputs() then die("export: master bus has no outputs") end
if not ex:run_export() then die("export failed") end

Session:save_state("", false, false, false, false, false)
ex = nil; pi = nil; proc = nil; track = nil
collectgarbage()
close_session()
io.stdout:write("reload-export: done\n")

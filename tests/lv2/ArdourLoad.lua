-- Run by ardour7-lua from ArdourLoad.cmake: a session on the dummy backend, one stereo track, and
-- the plug-in added to it by its URI, as Ardour finds it on LV2_PATH. Prints what the checks read.
local folder = arg[1]
assert(AudioEngine:set_backend("None (Dummy)", "ardour", ""))
local session = create_session(folder, "lv2-load", 48000)
assert(session, "no session")
local tracks = session:new_audio_track(2, 2, nil, 1, "track", ARDOUR.PresentationInfo.max_order,
  ARDOUR.TrackMode.Normal, true)
local processor = ARDOUR.LuaAPI.new_plugin(session, "urn:corvantide:tolvanexa",
  ARDOUR.PluginType.LV2, "")
assert(not processor:isnil(), "Ardour did not find urn:corvantide:tolvanexa")
assert(tracks:front():to_route():add_processor_by_index(processor, 0, nil, true) == 0)
local plugin = processor:to_insert():plugin(0)
print("plugin: " .. plugin:unique_id() .. " | " .. plugin:name() .. " | " .. plugin:maker())
for i = 0, plugin:parameter_count() - 1 do
  print("port " .. i .. ": " .. plugin:parameter_label(i))
end
close_session()

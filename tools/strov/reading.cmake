# The sources of the tool's reading commands (inspect, verify, export, head)
# and what they stand on, relative to this folder: one list, which the
# tool's build makes the library strov_tool_reading of (linked by the tool
# and by the fuzz target's replay) and the fuzz build compiles instrumented.
set(strov_tool_reading_sources
  commands/inspect.cpp
  commands/verify.cpp
  commands/export.cpp
  commands/head.cpp
  dataset/reader_file.cpp
  dataset/dataset_rows.cpp
  dataset/tool_entry.cpp
  csv/cell_forms.cpp
  csv/cell_texts.cpp
  csv/delimiters.cpp
  output/output_target.cpp
  output/output_stream.cpp
  output/pending_file.cpp
  output/output_width.cpp
  output/progress.cpp
  output/text_quoting.cpp
  messages.cpp
  signals.cpp)

#!/usr/bin/env bash
# Writes sample.csv, the table the main job imports: 3000 rows with a column
# of every kind the import infers (boolean, int32 and double with missing
# values, Str4, string), quoted fields with commas, quotes and line breaks,
# and non-ASCII text. Deterministic: the same file on every run.
set -euo pipefail
cd "$(dirname "$0")"
awk 'BEGIN {
  seed = 20240611
  ncity = split("Zürich|São Paulo|Kraków|東京|Reykjavík|Москва|Ōsaka|New York, NY|The \"Big\" Apple|Αθήνα|Montréal|Cairo", city, "|")
  nsize = split("small|medium|large|huge", size, "|")
  nnote = split("on time|late, by a day|\"fragile\" label|two\nlines|naïve café|emoji 🚲|", note, "|")
  print "id,active,count,temperature,size,city,note,zip"
  for (i = 1; i <= 3000; i++) {
    active = next_int(2) ? "true" : "false"
    count = next_int(10) == 0 ? "" : next_int(200001) - 100000
    t = next_int(20)
    if (t == 0) temperature = ""
    else if (t == 1) temperature = sprintf("%de%d", next_int(9) + 1, next_int(7) - 3)
    else temperature = sprintf("%.3f", (next_int(800001) - 300000) / 10000)
    s = size[next_int(nsize) + 1]
    c = city[next_int(ncity) + 1]
    n = note[next_int(nnote) + 1]
    zip = sprintf("%05d", next_int(100000))
    printf "r%04d,%s,%s,%s,%s,%s,%s,%s\n", i, active, count, temperature, s, field(c), field(n), zip
  }
}
function next_int(bound) {
  seed = (seed * 16807) % 2147483647
  return seed % bound
}
function field(text,   quoted) {
  if (text !~ /[",\n]/) return text
  quoted = text
  gsub(/"/, "\"\"", quoted)
  return "\"" quoted "\""
}' > sample.csv

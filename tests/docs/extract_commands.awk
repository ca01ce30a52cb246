# Turns the commands a document shows into a bash script that runs them one
# after the other and reports each that fails. The document is Markdown
# (code blocks, indented or fenced) unless `man` is set, in which case it is
# a manual page and the commands are the .nf blocks of its EXAMPLES section.
#
# In a block, lines starting with "$ " are the commands and the others their
# output; in a block without such lines every line is a command. Usage lines
# (with <placeholders> or [optional] words), comment lines, and commands the
# check cannot run here (listed in skip_reason) are not run; the script says
# so. A command whose program is not built, or whose tool is not installed,
# is noted and not run. The script's status is 1 if any command failed.

function skip_reason(cmd) {
  if (cmd ~ /^tools\/example\.sh/) return "builds the tree; example_renders checks its render"
  if (cmd ~ /^tools\/test\.sh/) return "runs every test, this one included"
  if (cmd ~ /^(tools\/fuzz\.sh|bench\/)/) return "a long run by hand"
  if (cmd ~ /^(cmake --preset|cmake --build|ctest)/) return "builds or tests the tree"
  if (cmd ~ /^(sudo|apt-get|apt) /) return "installs packages"
  if (cmd ~ /^git /) return "works on the repository"
  if (cmd ~ /^(play|aplay) /) return "plays sound"
  return ""
}

# A printf that writes a file is a command whatever its text holds (the
# tags of a MusicXML file look like placeholders).
function is_usage(cmd) {
  if (cmd ~ /^printf /) return 0
  return cmd ~ /<[A-Za-z_][A-Za-z0-9_.-]*>/ || cmd ~ /\[[A-Za-z<-][^]]*\]/
}

function quote(s) {
  gsub(/'/, "'\\''", s)
  return "'" s "'"
}

function unescape(s) {
  gsub(/\\\\/, "\001", s)
  gsub(/\\f[BIRP]/, "", s)
  gsub(/\\\(aq/, "'", s)
  gsub(/\\\((dq|lq|rq)/, "\"", s)
  gsub(/\\\(ti/, "~", s)
  gsub(/\\\(ha/, "^", s)
  gsub(/\\&/, "", s)
  gsub(/\\-/, "-", s)
  gsub(/\\ /, " ", s)
  gsub(/\\\(rs|\\e/, "\\", s)
  gsub(/\001/, "\\", s)
  return s
}

# The program a command runs: its first word after any VAR=value.
function program_of(cmd,    words, n, i) {
  n = split(cmd, words, /[ \t]+/)
  for (i = 1; i <= n; i++)
    if (words[i] !~ /^[A-Za-z_][A-Za-z0-9_]*=/) return words[i]
  return ""
}

function emit(cmd, body,    program, base, reason) {
  if (cmd ~ /^[ \t]*(#|$)/) return
  if (is_usage(cmd)) { print "usage " quote(cmd); return }
  reason = skip_reason(cmd)
  if (reason != "") { print "not_run " quote(cmd) " " quote(reason); return }
  program = program_of(cmd)
  base = program
  sub(/.*\//, "", base)
  if (base in suite) {
    print "if [ -x \"$BIN/" base "\" ]; then"
  } else {
    print "if command -v " quote(program) " >/dev/null; then"
  }
  print "shown " quote(cmd)
  print body
  print "check " quote(cmd)
  print "else"
  if (base in suite) print "not_run " quote(cmd) " " quote(base " is not built in this tree")
  else print "not_run " quote(cmd) " " quote(program " is not installed")
  print "fi"
}

# Gathers one command from the block's lines: a line ending in a backslash
# goes on, and a here-document runs to its end marker.
function flush_block(    i, line, cmd, body, marker, dollar) {
  dollar = 0
  for (i = 1; i <= nblock; i++) if (block[i] ~ /^\$ /) dollar = 1
  i = 1
  while (i <= nblock) {
    line = block[i++]
    if (dollar) {
      if (line !~ /^\$ /) continue
      line = substr(line, 3)
    }
    cmd = line
    body = line
    while (body ~ /\\$/ && i <= nblock) {
      line = block[i++]
      if (dollar) sub(/^> /, "", line)
      body = body "\n" line
      cmd = cmd " " line
    }
    if (match(body, /<<-?[ \t]*['"]?[A-Za-z_]+/)) {
      marker = substr(body, RSTART, RLENGTH)
      sub(/^<<-?[ \t]*['"]?/, "", marker)
      while (i <= nblock) {
        line = block[i++]
        if (dollar) sub(/^> /, "", line)
        body = body "\n" line
        if (line ~ ("^[ \t]*" marker "$")) break
      }
    }
    emit(cmd, body)
  }
  nblock = 0
}

BEGIN {
  n = split("larynth larynth_fine larynth_air trackmake sing echomap tailmap tapverb chanweave stackmix wavmix tempomap stampconv cuetime", names, " ")
  for (k = 1; k <= n; k++) suite[names[k]] = 1
  nblock = 0
  fenced = 0
  indented = 0
  blank_before = 1
  in_examples = 0
  in_nf = 0
}

man && /^\.SH / {
  if (in_nf) flush_block()
  in_nf = 0
  in_examples = ($0 ~ /^\.SH "?EXAMPLES?"?$/)
  next
}
man && in_examples && /^\.nf/ { in_nf = 1; next }
man && in_examples && /^\.fi/ { flush_block(); in_nf = 0; next }
man && in_nf && /^[.']/ { next }
man && in_nf { block[++nblock] = unescape($0); next }
man { next }

fenced && /^ *```/ { if (fence_runs) flush_block(); else nblock = 0; fenced = 0; blank_before = 0; next }
fenced { block[++nblock] = $0; next }
/^ *```/ {
  if (indented) { flush_block(); indented = 0 }
  info = $0
  sub(/^ *```[ \t]*/, "", info)
  fence_runs = (info ~ /^(|sh|bash|shell|console)$/)
  fenced = 1
  next
}
/^(    |\t)/ && (indented || blank_before) {
  line = $0
  sub(/^(    |\t)/, "", line)
  block[++nblock] = line
  indented = 1
  next
}
indented && /^[ \t]*$/ { block[++nblock] = ""; next }
indented { flush_block(); indented = 0 }
{ blank_before = ($0 ~ /^[ \t]*$/) }

END {
  if (fenced && fence_runs) flush_block()
  if (indented || in_nf) flush_block()
}

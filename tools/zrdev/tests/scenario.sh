#!/usr/bin/env bash
# zrdev scenario check reads the demo game's conversations with their English tables and compiles
# every phrase script; zrdev conv run plays the demo conversation on the loaded map along each of
# its three first choices and prints the phrases said and the return value; both refuse bad
# input with the documented exit codes.
set -euo pipefail
zrdev="$1"
repo="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

fail() { echo "scenario.sh: $*" >&2; exit 1; }

game="$repo/content/games/Fordvale"
"$zrdev" scenario check --root "$repo/content" "$game" > "$tmp/check" 2> "$tmp/err" \
  || fail "check failed: $(cat "$tmp/check" "$tmp/err")"
for line in 'game Fordvale: 0 global conversation(s), 1 map(s)' 'map Fordvale: 1 local conversation(s)' \
            'conversation Intro (CurrentMap/conversations/intro.conv.xml)' \
            '  startup first, startup phrases "", restore_view 1' '  actor 0 Aldric' '  actor 1 Mira' \
            '  phrase 2 label "plan" actor Aldric followup first "hold"' \
            '  phrase 4 label "count" actor Mira followup cycle "news"' \
            '    choice "Ask how many riders there were."' \
            '    sound LocalMapData/conversations/intro_Phrase9.wav' \
            '    return compiles: "\"farewell\""' '0 problem(s)'; do
  grep -qxF -- "$line" "$tmp/check" || fail "check lacks '$line': $(cat "$tmp/check")"
done
[ "$(grep -c '^    sound LocalMapData/conversations/intro_Phrase[1-9].wav$' "$tmp/check")" = 9 ] \
  || fail "not every phrase has its speech: $(cat "$tmp/check")"

# The three ways through the conversation.
run() { "$zrdev" conv run --root "$repo/content" "$game" Intro "$@" 2> "$tmp/run.err" || fail "conv run $*: $(cat "$tmp/run.err")"; }
run --choose 0 > "$tmp/ask"
cat > "$tmp/ask.expected" <<'EOF'
map Fordvale
phrase 0 Mira: "Captain! Riders from Redcliff were seen at the ford this morning."
  sound LocalMapData/conversations/intro_Phrase1.wav
choices: 0="Ask how many riders there were." 1="Then we hold the ford. Tell the others to bring their spears." 2="Farewell."
phrase 1 Aldric: "How many riders did you count, Mira?"
  sound LocalMapData/conversations/intro_Phrase2.wav
chose 0
phrase 4 Mira: "Three, maybe four. And there is more news from the far bank."
  sound LocalMapData/conversations/intro_Phrase5.wav
phrase 5 Mira: "They say the bridge at Redcliff is rotten through."
  sound LocalMapData/conversations/intro_Phrase6.wav
end
return value "bridge"
EOF
diff "$tmp/ask.expected" "$tmp/ask" > /dev/null || fail "ask: $(diff "$tmp/ask.expected" "$tmp/ask")"
run --choose 1 > "$tmp/plan"
grep -q '^phrase 2 Aldric: "Then we hold the ford' "$tmp/plan" || fail "plan: $(cat "$tmp/plan")"
grep -q '^phrase 8 Mira: "I will run and tell them at once."' "$tmp/plan" || fail "no follow-up said at once: $(cat "$tmp/plan")"
grep -qx 'return value "hold"' "$tmp/plan" || fail "plan: $(cat "$tmp/plan")"
run --choose 2 > "$tmp/bye"
grep -qx 'return value "farewell"' "$tmp/bye" || fail "bye: $(cat "$tmp/bye")"

# An unknown conversation is a mistake: one line names it and the conversations there are, and
# the run fails. A conversation that runs says nothing on standard error that is not its own.
rc=0
"$zrdev" conv run --root "$repo/content" "$game" Nobody > "$tmp/none" 2> "$tmp/none.err" || rc=$?
[ "$rc" = 1 ] || fail "unknown conversation: exit $rc"
[ "$(wc -l < "$tmp/none.err")" = 1 ] || fail "unknown conversation, more than one line: $(cat "$tmp/none.err")"
grep -q 'no conversation is named "Nobody"; the game has .*"Intro"' "$tmp/none.err" || fail "not said: $(cat "$tmp/none.err")"
"$zrdev" conv run --root "$repo/content" "$game" Intro --choose 0 > /dev/null 2> "$tmp/quiet.err" || fail "Intro failed"
[ ! -s "$tmp/quiet.err" ] || fail "unrelated warnings: $(cat "$tmp/quiet.err")"

set +e
# A choice is needed but none is given; one that is not offered.
"$zrdev" conv run --root "$repo/content" "$game" Intro > /dev/null 2> "$tmp/err"
[ $? = 1 ] || fail "a missing choice must fail"
grep -q "no choice left" "$tmp/err" || fail "missing choice: $(cat "$tmp/err")"
"$zrdev" conv run --root "$repo/content" "$game" Intro --choose 7 > /dev/null 2> /dev/null
[ $? = 1 ] || fail "a choice not offered must fail"
"$zrdev" conv run --root "$repo/content" "$game" Intro --choose x > /dev/null 2> /dev/null
[ $? = 2 ] || fail "a bad --choose is a usage mistake"
"$zrdev" scenario check --root "$repo/content" "$tmp/nowhere" > /dev/null 2> /dev/null
[ $? = 1 ] || fail "a missing game folder must fail"
"$zrdev" scenario check > /dev/null 2> /dev/null
[ $? = 2 ] || fail "usage exit code"

# A broken game: a bad startup mode, a script that does not compile, a nameless and a duplicate
# conversation, a file that is not a conversation file.
mkdir -p "$tmp/game/conversations" "$tmp/game/Maps/M/conversations"
printf '<conversation name="Bad" startup="First"/>' > "$tmp/game/conversations/bad.conv.xml"
printf '<conversation name="Odd"><phrase text="Oops" condition="1 +"/></conversation>' > "$tmp/game/Maps/M/conversations/odd.conv.xml"
printf '<conversation name="Odd"/>' > "$tmp/game/Maps/M/conversations/twice.conv.xml"
printf '<conversation/>' > "$tmp/game/Maps/M/conversations/nameless.CONV.XML"
printf '<conversation name="Skipped"/>' > "$tmp/game/Maps/M/conversations/skipped.xml"
"$zrdev" scenario check --root "$repo/content" "$tmp/game" > "$tmp/bad" 2> "$tmp/err"
[ $? = 1 ] || fail "problems must fail the check: $(cat "$tmp/bad")"
set -e
grep -q '^  cannot be read: "Unknown error": Bad conversation startup string$' "$tmp/bad" || fail "bad startup: $(cat "$tmp/bad")"
grep -q '^    condition does not compile: "1 +"' "$tmp/bad" || fail "condition: $(cat "$tmp/bad")"
grep -qx '2 problem(s)' "$tmp/bad" || fail "count: $(cat "$tmp/bad")"
grep -q "Conversations with duplicate names detected ('Odd')!" "$tmp/bad" || fail "duplicate: $(cat "$tmp/bad")"
grep -q "Conversation without a name attribute (file CurrentMap/conversations/nameless.CONV.XML)!" "$tmp/bad" \
  || fail "nameless: $(cat "$tmp/bad")"
if grep -q Skipped "$tmp/bad"; then fail "a plain .xml file was read"; fi
exit 0

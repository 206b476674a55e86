#!/usr/bin/env bash
# Renders the manual page of peltrix as man shows it on an 80-column
# terminal and checks that each screen text it quotes appears whole, with
# every blank: a text split across lines, hyphenated or with blanks
# collapsed fails.
#   man_page_test.sh PAGE
set -euo pipefail
page=$1
texts=(
  "What is the gap character?"
  "What is the name of the AVIK Save file?    ....   <RET> to cancel"
  "**  FILE NOT FOUND   **"
  "That's not an AVIK Save File!"
  "This is a FASTA file: peltrix-pack makes a save file from it."
  "Output  to?   <RET> for screen"
  "File ... exists!"
  "Overwrite it?"
  "Analyze whole length of sequences?  [y/n]"
  "BEGIN at what nucleotide?"
  "END at what nucleotide?"
  "Need an lower matrix?"
  "Need to build a file with the upper triangle? (As per Arbex)"
  "Analyze another seqment? [y/n]"
  "That's all folks ..."
  "Seq #1  name = 965 bases"
  "Whole sequence analyzed"
  "Runtime error nnn at ssss:oooo."
)
# -P-cbou: plain characters, no bold or underline.
rendered=$(groff -man -Tutf8 -P-cbou -rLL=78n "$page" 2>&1)
failed=0
for text in "${texts[@]}"; do
  if ! grep -qF -- "$text" <<<"$rendered"; then
    echo "not shown exactly: '$text'"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "${#texts[@]} screen texts shown exactly"
exit "$failed"

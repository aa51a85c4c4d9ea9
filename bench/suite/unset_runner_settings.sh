# Sourced by the suite's bench scripts (bash): the runs they measure must not
# inherit a CI job's or a shell's settings of the runner (report files,
# shards, threads, retries, stress runs, annotations).
while read -r name; do
  case "$name" in
    KIVTEST_* | TEST_* | TESTBRIDGE_* | XML_OUTPUT_FILE | GITHUB_ACTIONS) unset "$name" ;;
  esac
done < <(compgen -e)

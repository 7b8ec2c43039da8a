#!/usr/bin/env python3
"""Checks the GitHub workflows: each file parses as YAML, each job has steps,
and every step's `run:` block passes shellcheck, as the shell the step names
(the job's default, else bash) would run it. Expressions (${{ ... }}) are
replaced by a plain word first, as the runner replaces them before the shell
sees the script. What a job records for later reading must survive a
failure: a step that runs the tools' contract table passes it --record, and
every --record or --record-dir path a job's steps name (with the job's and
the step's env expanded) is uploaded by a later actions/upload-artifact step
that runs under `if: always()`. A step that may fail without stopping the
job (continue-on-error) has an id, and a later step under `if: always()`
reads its outcome, so that its failure still fails the job at the end.
Prints each finding with its workflow, job
and step; exits 1 if there is any. scripts/check-style.sh runs it."""

import pathlib
import re
import subprocess
import sys

import yaml

EXPRESSION = re.compile(r"\$\{\{.*?\}\}", re.DOTALL)
SHELLS = {"bash": "bash", "sh": "sh"}


def run_blocks(workflow):
    for job_name, job in (workflow.get("jobs") or {}).items():
        steps = job.get("steps")
        if not steps:
            yield job_name, None, None, None
            continue
        default_shell = ((job.get("defaults") or {}).get("run") or {}).get("shell", "bash")
        for index, step in enumerate(steps, 1):
            if "run" in step:
                name = step.get("name") or f"step {index}"
                yield job_name, name, step.get("shell", default_shell), step["run"]


RECORD_ARGUMENT = re.compile(r"--record(?:-dir)?[ =]+(\"[^\"]*\"|'[^']*'|[^\s;|&]+)")
VARIABLE = re.compile(r"\$\{?([A-Za-z_][A-Za-z0-9_]*)\}?")


def record_problems(job):
    """The job's records that are not uploaded whatever the outcome."""
    steps = job.get("steps") or []
    job_env = job.get("env") or {}
    for index, step in enumerate(steps):
        script = step.get("run")
        if not script:
            continue
        name = step.get("name") or f"step {index + 1}"
        env = {**job_env, **(step.get("env") or {})}
        if step.get("continue-on-error") is True:
            outcome = f"steps.{step.get('id')}.outcome"
            if not step.get("id") or not any(
                    "always()" in str(later.get("if", "")) and outcome in str(later)
                    for later in steps[index + 1:]):
                yield name, ("may fail without failing the job: give it an id and read "
                             "its outcome in a later step under if: always()")
        if "tools-contract.sh" in script and "--record" not in script:
            yield name, "runs tools-contract.sh without --record"
        for match in RECORD_ARGUMENT.finditer(script):
            path = match.group(1).strip("\"'")
            path = VARIABLE.sub(lambda m: str(env.get(m.group(1), m.group(0))), path)
            uploaded = False
            for later in steps[index + 1:]:
                if not str(later.get("uses", "")).startswith("actions/upload-artifact@"):
                    continue
                if "always()" not in str(later.get("if", "")):
                    continue
                for root in str((later.get("with") or {}).get("path", "")).split():
                    root = root.rstrip("/")
                    if path == root or path.startswith(root + "/"):
                        uploaded = True
            if not uploaded:
                yield name, f"its record {path} is not uploaded by a later actions/upload-artifact step under if: always()"


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    problems = 0
    blocks = 0

    for path in sorted((root / ".github" / "workflows").glob("*.y*ml")):
        where = path.relative_to(root)
        try:
            workflow = yaml.safe_load(path.read_text(encoding="utf-8"))
        except yaml.YAMLError as error:
            print(f"check-workflow: {where} does not parse: {error}", file=sys.stderr)
            problems += 1
            continue

        for job_name, job in (workflow.get("jobs") or {}).items():
            for step, problem in record_problems(job):
                print(f"check-workflow: {where}: job {job_name}, step \"{step}\": {problem}", file=sys.stderr)
                problems += 1

        for job, step, shell, script in run_blocks(workflow):
            if step is None:
                print(f"check-workflow: {where}: job {job} has no steps", file=sys.stderr)
                problems += 1
                continue
            if shell not in SHELLS:
                print(f"check-workflow: {where}: {job} / {step}: shell {shell!r} is not checked", file=sys.stderr)
                problems += 1
                continue

            blocks += 1
            text = EXPRESSION.sub("GITHUB_EXPRESSION", script)
            result = subprocess.run(
                ["shellcheck", "--shell", SHELLS[shell], "--format", "gcc", "-"],
                input=text, capture_output=True, text=True, check=False)
            if result.returncode != 0:
                print(f"check-workflow: {where}: job {job}, step \"{step}\" (line numbers count from the block's first line):",
                      file=sys.stderr)
                print(result.stdout.replace("-:", "  line ") + result.stderr, end="", file=sys.stderr)
                problems += 1

    if problems:
        return 1

    print(f"check-workflow: the workflows parse, and {blocks} run blocks pass shellcheck")
    return 0


if __name__ == "__main__":
    sys.exit(main())

// A typed host as a host developer writes it: rule names, outcomes and a step-machine loop.
import * as engine from '../..';

export function key(text: string): string | undefined {
  const out = engine.rulesCall('stringKey', [text, 16]);
  if (out.ok) return typeof out.value === 'string' ? out.value : undefined;
  // A refusal names its code from the engine's list.
  const code: engine.ErrorCode | engine.SkipCode = 'error' in out ? out.error : out.skip;
  return code === 'not-a-string' ? undefined : String(code);
}

// The step-machine loop: ask, perform, append the answer, ask again.
export function drive(answer: (request: engine.Request) => unknown): engine.End | undefined {
  const trace: Array<{ k: string; a: engine.EngineValue; o: unknown }> = [];
  for (;;) {
    const out = engine.rulesCall('createLibraryNext', [null, trace]);
    if (!out.ok) return undefined;
    const step = out.value;
    if ('done' in step) return step.done;
    if ('error' in step) return undefined;
    trace.push({ k: step.next.k, a: step.next.a, o: answer(step.next) });
  }
}

// @ts-expect-error: a mistyped rule name does not compile.
engine.rulesCall('stringKy', ['hello', 16]);

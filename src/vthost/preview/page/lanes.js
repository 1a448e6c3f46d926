// Keyframe lanes: one per parameter that may vary over time, its keyframes
// the text `--key NAME=T:V,T:V` takes. A click on the lane adds a keyframe
// there with the control's value; a click on a keyframe removes it.
'use strict';

// [[t, "v"], ...] in time order, from "T:V,T:V"; null when it does not read.
function parseKeys(keyText) {
  const keys = [];
  for (const part of keyText.split(',')) {
    const match = /^\s*([0-9.]+)\s*:\s*(\S+)\s*$/.exec(part);
    if (!match) return null;
    keys.push([Number(match[1]), match[2]]);
  }
  return keys.sort((x, y) => x[0] - y[0]);
}

function writeKeys(keys) { return keys.map(([t, v]) => `${Number(t.toFixed(3))}:${v}`).join(','); }

function setKeys(param, keys) {
  if (keys.length) state.keys.set(param.name, writeKeys(keys)); else state.keys.delete(param.name);
  changed();
}

const svgNS = 'http://www.w3.org/2000/svg';

function drawLane(param, svg, text) {
  const keyText = state.keys.get(param.name) || '';
  if (document.activeElement !== text) text.value = keyText;
  const keys = keyText ? parseKeys(keyText) || [] : [];
  const duration = audio.duration();
  svg.setAttribute('viewBox', `0 0 ${duration} 1`);
  svg.setAttribute('preserveAspectRatio', 'none');
  svg.replaceChildren();
  keys.forEach(([t], index) => {
    const mark = document.createElementNS(svgNS, 'rect');
    mark.setAttribute('x', String(Math.max(0, t - duration / 400)));
    mark.setAttribute('width', String(duration / 200));
    mark.setAttribute('y', '0');
    mark.setAttribute('height', '1');
    mark.setAttribute('fill', '#36c');
    mark.addEventListener('click', (event) => {
      event.stopPropagation();
      keys.splice(index, 1);
      setKeys(param, keys);
    });
    svg.append(mark);
  });
}

function buildLanes() {
  const lanes = [];
  for (const param of state.params) {
    if (!param.can_vary) continue;
    const svg = document.createElementNS(svgNS, 'svg');
    const text = element('input', {type: 'text', placeholder: 'T:V,T:V', 'aria-label': param.name + ' keyframes'});
    svg.addEventListener('click', (event) => {
      const box = svg.getBoundingClientRect();
      const t = audio.duration() * (event.clientX - box.left) / box.width;
      const keys = parseKeys(state.keys.get(param.name) || '') || [];
      keys.push([t, currentValue(param)]);
      setKeys(param, keys.sort((x, y) => x[0] - y[0]));
    });
    text.addEventListener('change', () => {
      const keyText = text.value.trim();
      if (keyText !== '' && !parseKeys(keyText)) { showError(`${param.name}: keyframes are written T:V,T:V`); return; }
      if (keyText === '') state.keys.delete(param.name); else state.keys.set(param.name, keyText);
      changed();
    });
    const lane = element('div', {class: 'lane', 'data-lane': param.name}, [element('span', {}, [param.name]), svg, text]);
    lane.redraw = () => drawLane(param, svg, text);
    lanes.push(lane);
  }
  $('lanes').replaceChildren(...lanes);
}

function drawLanes() {
  if ($('lanes').children.length === 0) buildLanes();
  for (const lane of $('lanes').children) lane.redraw();
}
